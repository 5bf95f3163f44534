/*
 * Tests the connection, the statements prepared on it and the error value they share, against real
 * files in a temporary home. The usual path is open, prepare, bind, step and read a column, where
 * each fallible step returns either a result or a StoreError with SQLite's own code. A second
 * connection to the same file comes in where an effect shows only from outside: locks, the journal
 * mode, the log and a changed schema.
 */
#include "storage/sqlite_db.h"

#include <gtest/gtest.h>

#include "support/registry_rows.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

using test_support::column_texts;
using test_support::TempHome;

TEST(SqliteDb, OpenSharedCreatesTheFileWithWalAndTheBusyTimeout) {
  TempHome home;
  const auto file = home.root() / "a.db";
  auto db = SqliteDb::open_shared(file);
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_TRUE(std::filesystem::exists(file));

  auto mode = db->prepare("PRAGMA journal_mode");
  // step() has three outcomes: true for a row, false at the end, or an error. The fallback is the
  // opposite of the expected answer, here and below, so that an error fails the check.
  ASSERT_TRUE(mode && mode->step().value_or(false));
  EXPECT_EQ(mode->column_text(0), "wal");
}

TEST(SqliteDb, AWriterWaitsForAnotherConnectionsLockUpToItsTimeout) {
  TempHome home;
  const auto file = home.root() / "a.db";
  auto waiting = SqliteDb::open_shared(file);
  auto holding = SqliteDb::open_shared(file);
  ASSERT_TRUE(waiting && holding);
  // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until the first
  // statement needed it.
  ASSERT_TRUE(holding->execute("BEGIN IMMEDIATE"));

  ASSERT_TRUE(waiting->set_busy_timeout(std::chrono::milliseconds(50)));
  const auto refused = waiting->execute("CREATE TABLE t (x)");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, 5);  // SQLITE_BUSY, once the 50 ms are over

  // The test relies on this timeout being well above the 100 ms after which the lock is released.
  ASSERT_TRUE(waiting->set_busy_timeout(kSqliteBusyTimeout));
  // From here only this thread uses the holding connection until the join, while the main thread
  // blocks in the waiting one.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(holding->execute("COMMIT"));
  });
  // The same statement as before. It can succeed only because the refused attempt left no table t
  // behind.
  EXPECT_TRUE(waiting->execute("CREATE TABLE t (x)"));
  releaser.join();
}

TEST(SqliteDb, OpenWithoutSettingsLeavesTheJournalModeAlone) {
  TempHome home;
  auto db = SqliteDb::open(home.root() / "plain.db");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute("CREATE TABLE t (x)"));
  EXPECT_EQ(column_texts(home.root() / "plain.db", "PRAGMA journal_mode"),
            std::vector<std::string>{"delete"});
}

TEST(SqliteDb, FailuresCarrySqlitesCodeAndMessage) {
  TempHome home;
  // SQLite creates a missing file but not the directories above it.
  auto missing_dir = SqliteDb::open(home.root() / "no" / "such" / "dir.db");
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().kind, StoreError::Kind::Sqlite);
  EXPECT_EQ(missing_dir.error().code, 14);  // SQLITE_CANTOPEN
  EXPECT_FALSE(missing_dir.error().message.empty());

  auto db = SqliteDb::open(home.root() / "a.db");
  ASSERT_TRUE(db);
  // Wrong syntax is reported by prepare already, before anything is stepped.
  auto bad = db->prepare("SELEC 1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, 1);  // SQLITE_ERROR
  EXPECT_NE(bad.error().message.find("syntax error"), std::string::npos);
  EXPECT_EQ(bad.error().to_string(), bad.error().message + " (code 1)");

  auto no_table = db->execute("DELETE FROM nowhere");
  ASSERT_FALSE(no_table);
  EXPECT_NE(no_table.error().message.find("no such table: nowhere"), std::string::npos);
}

TEST(SqliteDb, ReadOnlyCreatesNothingAndWritesNothing) {
  TempHome home;
  const auto file = home.root() / "ro.db";
  auto missing = SqliteDb::open(file, SqliteDb::Access::ReadOnly);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, 14);  // SQLITE_CANTOPEN
  EXPECT_FALSE(std::filesystem::exists(file));

  // Opened with the default access, which may create the file. The temporary connection ends with
  // this statement, before the read-only one opens.
  ASSERT_TRUE(SqliteDb::open(file)->execute("CREATE TABLE t (x)"));
  auto db = SqliteDb::open(file, SqliteDb::Access::ReadOnly);
  ASSERT_TRUE(db);
  EXPECT_TRUE(db->prepare("SELECT x FROM t"));
  const auto write = db->execute("INSERT INTO t VALUES (1)");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().code, 8);  // SQLITE_READONLY
}

TEST(SqliteDb, BoundValuesRoundTripAndNeverBecomeSql) {
  TempHome home;
  auto db = SqliteDb::open(home.root() / "a.db");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute("CREATE TABLE t (s TEXT, n INTEGER)"));
  // The length is given because the text holds a NUL byte, at which a string built from the bare
  // literal would end. The quote and the DROP would do harm if the value were pasted into the
  // statement.
  const std::string tricky = std::string("it's'); DROP TABLE t; --\0tail\n\xc3\xa9", 30);
  auto insert = db->prepare("INSERT INTO t (s, n) VALUES (?1, ?2)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind_text(1, tricky));
  ASSERT_TRUE(insert->bind_int64(2, INT64_MIN));
  ASSERT_TRUE(insert->run());

  auto select = db->prepare("SELECT s, n FROM t");
  ASSERT_TRUE(select);
  ASSERT_EQ(select->step().value_or(false), true);
  EXPECT_EQ(select->column_text(0), tricky);
  EXPECT_EQ(select->column_int64(1), INT64_MIN);
  // The single row has been read, so false is the end of the rows; the fallback of true makes an
  // error fail.
  EXPECT_EQ(select->step().value_or(true), false);
}

// SQLite itself would convert on request, giving "7" for the number 7. The column readers do not:
// a value of another type comes back as nullopt.
TEST(SqliteDb, ColumnsReadOnlyTheirOwnType) {
  TempHome home;
  auto db = SqliteDb::open(home.root() / "a.db");
  ASSERT_TRUE(db);
  auto row = db->prepare("SELECT 7, 'text', NULL, 1.5, x'00'");
  ASSERT_TRUE(row && row->step().value_or(false));
  EXPECT_EQ(row->column_int64(0), 7);
  EXPECT_EQ(row->column_text(0), std::nullopt);
  EXPECT_EQ(row->column_text(1), "text");
  EXPECT_EQ(row->column_int64(1), std::nullopt);
  // NULL, a floating-point number and a blob, which are neither integer nor text.
  for (int column : {2, 3, 4}) {
    EXPECT_EQ(row->column_int64(column), std::nullopt) << column;
    EXPECT_EQ(row->column_text(column), std::nullopt) << column;
  }

  auto text = db->prepare("SELECT 'x'");
  ASSERT_TRUE(text);
  // Unlike column_int64, this reports a value of the wrong type as an error instead of nullopt.
  EXPECT_EQ(text->single_int64().error().code, 20);  // SQLITE_MISMATCH
}

// Two connections to one WAL file that holds t (n) = 1, 2, 3.
class KeptStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so the tests may use both
    // connections without checking them again.
    ASSERT_TRUE(db_ && other_);
    ASSERT_TRUE(db_->execute("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2), (3)"));
  }

  // Declared first because both connections are opened below it; being destroyed last, it also
  // outlives them.
  TempHome home_;
  std::expected<SqliteDb, StoreError> db_ = SqliteDb::open_shared(home_.root() / "a.db");
  std::expected<SqliteDb, StoreError> other_ = SqliteDb::open_shared(home_.root() / "a.db");
};

constexpr std::string_view kAbove = "SELECT n FROM t WHERE n > ?1 ORDER BY n";

TEST_F(KeptStatementTest, ComesBackResetUnboundAndHoldingNoSnapshot) {
  {
    auto first = db_->prepare_kept(kAbove);
    // Bound to 1, the query yields 2 and then 3. The nested one is bound to 2 and yields 3; if
    // both shared one statement, the outer one could not go on to its own 3 afterwards.
    ASSERT_TRUE(first && first->bind_int64(1, 1));
    ASSERT_EQ(first->step().value_or(false), true);
    EXPECT_EQ(first->column_int64(0), 2);
    // The same text while it is in use: a statement of its own, not the
    // same one stepped from under the first user.
    auto nested = db_->prepare_kept(kAbove);
    ASSERT_TRUE(nested && nested->bind_int64(1, 2));
    ASSERT_EQ(nested->step().value_or(false), true);
    EXPECT_EQ(nested->column_int64(0), 3);
    ASSERT_EQ(first->step().value_or(false), true);
    EXPECT_EQ(first->column_int64(0), 3);
  }  // left in the middle of its rows

  // Left mid-read, it still held no snapshot: a checkpoint that must wait
  // for every reader got to the end.
  ASSERT_TRUE(other_->execute("INSERT INTO t VALUES (4)"));
  // This kind of checkpoint waits for readers and then empties the log. The first column of its
  // row is 0 when it ran to the end and 1 when something blocked it.
  auto checkpoint = other_->prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_TRUE(checkpoint && checkpoint->step().value_or(false));
  EXPECT_EQ(checkpoint->column_int64(0), 0) << "a reader held the log";

  {
    // Back from the keeping with its binding gone: NULL, which no row is
    // above.
    auto unbound = db_->prepare_kept(kAbove);
    ASSERT_TRUE(unbound);
    EXPECT_EQ(unbound->step().value_or(true), false);
  }
  // Bound afresh, it sees the row written meanwhile.
  auto rebound = db_->prepare_kept(kAbove);
  // The table now holds 1 to 4, so only 4 is above 3.
  ASSERT_TRUE(rebound && rebound->bind_int64(1, 3));
  ASSERT_EQ(rebound->step().value_or(false), true);
  EXPECT_EQ(rebound->column_int64(0), 4);
}

TEST_F(KeptStatementTest, FollowsASchemaChangedByAnotherConnection) {
  constexpr std::string_view kAll = "SELECT * FROM t";
  // The statement is given back at once, compiled while t had a single column.
  ASSERT_TRUE(db_->prepare_kept(kAll));

  ASSERT_TRUE(other_->execute("ALTER TABLE t ADD COLUMN m INTEGER NOT NULL DEFAULT 7"));
  auto all = db_->prepare_kept(kAll);
  ASSERT_TRUE(all && all->step().value_or(false));
  // The star is expanded when a statement is compiled, so column 1 exists only if the kept one was
  // compiled again. The old rows read the default, 7.
  EXPECT_EQ(all->column_int64(1), 7);
}

TEST(StoreError, TextForPeople) {
  EXPECT_EQ(StoreError::sqlite(5, "database is locked").to_string(), "database is locked (code 5)");
  // An error of the file system shows the system's text after the context, and no code.
  const auto fs = StoreError::file_system(std::make_error_code(std::errc::permission_denied),
                                          "cannot create /x");
  EXPECT_EQ(fs.kind, StoreError::Kind::FileSystem);
  EXPECT_EQ(fs.to_string(), "cannot create /x: Permission denied");
}

}  // namespace
}  // namespace kiv
