/*
 * Runs the spool functions against real SQLite files in a temporary home, then mostly reads those
 * files back with plain SQL, so that the checks rest on what reached the disk. Where a test needs
 * rows or tables that an enqueue would not make, such as an expired message or an older table, it
 * writes them with SQL before the spool functions see the file. Opening a spool is itself under
 * test: the first call has to make the perch, the table and the WAL setting, and later calls must
 * leave them as they are. The marker file beside the spool is checked together with the row it
 * announces.
 */
#include "storage/spool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "home/clock.h"
#include "home/home.h"
#include "home/perch.h"
#include "storage/sqlite_db.h"
#include "support/registry_rows.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::column_texts;
using test_support::open_db;
using test_support::TempHome;

// Compared as text with what sqlite_master keeps, which is the wording of the CREATE TABLE
// statement. A change of column order, default or even spacing in the statement the spool runs has
// to be repeated here.
constexpr std::string_view kCurrentSchema =
    "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, from_id TEXT NOT NULL, "
    "body TEXT NOT NULL, created_at INTEGER NOT NULL, ttl_seconds INTEGER NOT NULL DEFAULT 0, "
    "delivered INTEGER NOT NULL DEFAULT 0, deferred INTEGER NOT NULL DEFAULT 0, "
    "message_id TEXT NOT NULL DEFAULT '', via TEXT NOT NULL DEFAULT 'spool')";

class SpoolTest : public ::testing::Test {
 protected:
  // value() throws for an id that is refused, so a test of bad ids has to call murlery_.perch
  // itself.
  Perch perch(std::string_view id) const { return murlery_.perch(id).value(); }
  fs::path spool_of(std::string_view id) const { return perch(id).spool_file(); }

  std::vector<std::string> rows(std::string_view id, std::string_view sql) const {
    return column_texts(spool_of(id), sql);
  }

  // Writes a row with times of the test's choosing, which spool_enqueue does not offer. Columns
  // left out take their defaults. A failed ASSERT returns from this helper only; the calling test
  // goes on.
  void insert(std::string_view id, std::int64_t created_at, std::int64_t ttl,
              std::int64_t delivered) {
    auto db = open_db(spool_of(id));
    auto row = db.prepare(
        "INSERT INTO messages (from_id, body, created_at, ttl_seconds, delivered) "
        "VALUES ('x', 'y', ?1, ?2, ?3)");
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->bind_int64(1, created_at));
    ASSERT_TRUE(row->bind_int64(2, ttl));
    ASSERT_TRUE(row->bind_int64(3, delivered));
    ASSERT_TRUE(row->run());
  }

  TempHome home_;
  // Built from home_, so it must stay declared after it: members are initialised in the order of
  // declaration.
  Murlery murlery_ = home_.kiv_home().murlery();
};

TEST_F(SpoolTest, FreshSpoolHasTheSchemaAndReopeningChangesNothing) {
  ASSERT_FALSE(fs::exists(murlery_.dir() / "agent"));
  // The fallback of -1 keeps an error apart from the 0 of an empty spool.
  EXPECT_EQ(spool_pending_count(perch("agent"), MissingPerch::Create).value_or(-1), 0);
  const auto schema = std::vector<std::string>{std::string(kCurrentSchema)};
  EXPECT_EQ(rows("agent", "SELECT sql FROM sqlite_master WHERE name = 'messages'"), schema);
  EXPECT_EQ(rows("agent", "SELECT name FROM pragma_table_info('messages')"),
            (std::vector<std::string>{"id", "from_id", "body", "created_at", "ttl_seconds",
                                      "delivered", "deferred", "message_id", "via"}));
  // WAL is recorded in the database file itself, so a new connection that asks for the mode still
  // sees it.
  EXPECT_EQ(rows("agent", "PRAGMA journal_mode"), std::vector<std::string>{"wal"});

  // This row would be lost if a later open dropped and made the table again; the count of 1 shows
  // that it stays.
  ASSERT_TRUE(spool_enqueue(perch("agent"), "me", "kept"));
  for (int reopen = 0; reopen < 2; ++reopen) {
    const auto stats = spool_stats(perch("agent"), MissingPerch::Create);
    ASSERT_TRUE(stats) << stats.error().to_string();
    EXPECT_EQ(stats->count, 1);
  }
  // An ALTER TABLE on reopening would have changed the stored text.
  EXPECT_EQ(rows("agent", "SELECT sql FROM sqlite_master WHERE name = 'messages'"), schema);
}

TEST_F(SpoolTest, OlderTableGainsTheNewColumnsWithTheirDefaults) {
  {
    fs::create_directories(murlery_.dir() / "old");
    // Kept in a block of its own, so that this connection is gone before the spool functions open
    // the file.
    auto db = open_db(spool_of("old"));
    ASSERT_TRUE(db.execute(
        "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, from_id TEXT NOT NULL, "
        "body TEXT NOT NULL, created_at INTEGER NOT NULL, "
        "ttl_seconds INTEGER NOT NULL DEFAULT 0);"
        "INSERT INTO messages (from_id, body, created_at) VALUES ('a', 'one', 1), ('b', 'two', "
        "2)"));
  }
  EXPECT_EQ(spool_pending_count(perch("old"), MissingPerch::Create).value_or(-1), 2);
  // cid counts from 0, so the five columns made above are 0 to 4 and the added ones start at 5.
  EXPECT_EQ(rows("old", "SELECT name FROM pragma_table_info('messages') WHERE cid >= 5"),
            (std::vector<std::string>{"delivered", "deferred", "message_id", "via"}));
  // Rows that another program wrote read as queued ones without an id.
  EXPECT_EQ(rows("old", "SELECT delivered || deferred || quote(message_id) || via FROM messages"),
            (std::vector<std::string>{"00''spool", "00''spool"}));
}

TEST_F(SpoolTest, PendingLeavesOutDeliveredAndExpired) {
  ASSERT_TRUE(spool_stats(perch("agent"), MissingPerch::Create));  // creates the spool
  // The rows are placed relative to the second the count will read; a tick
  // of the clock in between moves the boundary, so that round is redone.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Clears what an abandoned round left behind; otherwise a second round would find twelve rows
    // instead of six.
    ASSERT_TRUE(open_db(spool_of("agent")).execute("DELETE FROM messages"));
    const std::int64_t now = unix_now();
    // The two sides of the boundary: now - 10 + 10 is now and still counts, while now - 11 + 10 is
    // now - 1 and does not.
    insert("agent", now - 10, 10, 0);  // expires after this second: pending
    insert("agent", now - 11, 10, 0);  // expired a second ago
    insert("agent", 0, -5, 0);         // negative ttl never expires
    insert("agent", 0, 0, 0);          // neither does ttl 0
    insert("agent", now, 0, 1);        // delivered
    insert("agent", now, 0, 7);        // any non-zero value counts as delivered
    const auto pending = spool_pending_count(perch("agent"), MissingPerch::Create);
    // Checked before the assertions: if the second is still the same, the count used it too, and
    // only then is the expected number certain.
    if (unix_now() != now)
      continue;
    ASSERT_TRUE(pending) << pending.error().to_string();
    // The boundary row, the one with ttl -5 and the one with ttl 0.
    EXPECT_EQ(*pending, 3);
    EXPECT_EQ(spool_stats(perch("agent"), MissingPerch::Create).value().count,
              6);  // stats count every row
    return;
  }
  FAIL() << "the clock ticked during every attempt";
}

TEST_F(SpoolTest, EnqueueStoresTheRowAndRaisesTheMarker) {
  fs::create_directories(murlery_.dir() / "agent");
  // Old content in the marker, so that the size of 0 below proves it was emptied and not merely
  // left in place.
  test_support::write_file(perch("agent").has_messages_file(), "stale content");
  // The two readings bracket created_at, which the enqueue takes from the clock by itself.
  const std::int64_t before = unix_now();
  ASSERT_TRUE(spool_enqueue(perch("agent"), "", "h\xc3\xa9llo\nworld"));
  const std::int64_t after = unix_now();

  // The three digits are ttl_seconds, delivered and deferred. The sender is the empty text, which
  // quote() shows as '' and not as NULL.
  EXPECT_EQ(rows("agent",
                 "SELECT quote(id) || '|' || quote(from_id) || '|' || quote(body) || '|' || "
                 "ttl_seconds || delivered || deferred || '|' || quote(message_id) || via "
                 "FROM messages"),
            std::vector<std::string>{"1|''|'h\xc3\xa9llo\nworld'|000|''spool"});
  const auto created = std::stoll(rows("agent", "SELECT created_at FROM messages").at(0));
  EXPECT_GE(created, before);
  EXPECT_LE(created, after);

  const auto marker = perch("agent").has_messages_file();
  EXPECT_TRUE(fs::is_regular_file(marker));
  EXPECT_EQ(fs::file_size(marker), 0u);

  EXPECT_EQ(spool_pending_count(perch("agent"), MissingPerch::Create).value_or(-1), 1);
  const auto stats = spool_stats(perch("agent"), MissingPerch::Create);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->count, 1);
  // The two bytes c3 a9 are one character: five in the first word, the line feed and five in the
  // second make 11.
  EXPECT_EQ(stats->body_chars, 11);  // characters, not the 12 bytes
}

TEST_F(SpoolTest, EnqueueKeepsTheMessageIdAndHowItCame) {
  fs::create_directories(murlery_.dir() / "agent");
  // Both rows below carry this same id and both are stored: the table does not hold message ids
  // unique.
  const std::string id(32, 'a');
  ASSERT_TRUE(spool_enqueue(perch("agent"), {.from = "me", .body = "late", .message_id = id}));
  EXPECT_TRUE(fs::exists(perch("agent").has_messages_file()));
  // Taken away so that a marker found after the second enqueue could only come from that one.
  fs::remove(perch("agent").has_messages_file());
  // A row its listener journaled is already in hand: no marker for it.
  ASSERT_TRUE(spool_enqueue(perch("agent"),
                            {.from = "me", .body = "taken", .message_id = id, .via = Via::Direct}));
  EXPECT_FALSE(fs::exists(perch("agent").has_messages_file()));
  EXPECT_EQ(rows("agent",
                 "SELECT body || '|' || message_id || '|' || via || delivered "
                 "FROM messages ORDER BY id"),
            (std::vector<std::string>{"late|" + id + "|spool0", "taken|" + id + "|direct0"}));
}

TEST_F(SpoolTest, EnqueueSucceedsWhenTheMarkerCannotBeWritten) {
  // Also makes the perch, as the parent of that directory. A file cannot be written where a
  // directory stands, but the message is stored by then and the call has to report success.
  fs::create_directories(perch("agent").has_messages_file());  // a directory stands there
  ASSERT_TRUE(spool_enqueue(perch("agent"), "me", "hi"));
  EXPECT_EQ(spool_stats(perch("agent"), MissingPerch::Create).value().count, 1);
}

TEST_F(SpoolTest, AFailedInsertIsReturnedAndRaisesNoMarker) {
  // Creates the table, without which the trigger below could not be attached.
  ASSERT_TRUE(spool_stats(perch("agent"), MissingPerch::Create));
  // RAISE(ABORT) makes the insert fail with exactly this text, which lets the test compare the
  // message that comes back.
  ASSERT_TRUE(open_db(spool_of("agent"))
                  .execute("CREATE TRIGGER refuse BEFORE INSERT ON messages "
                           "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
  const auto queued = spool_enqueue(perch("agent"), "me", "hi");
  ASSERT_FALSE(queued);
  EXPECT_EQ(queued.error().kind, StoreError::Kind::Sqlite);
  EXPECT_EQ(queued.error().message, "refused by the test");
  // The marker follows a stored row; raised here, it would announce a message that does not exist.
  EXPECT_FALSE(fs::exists(perch("agent").has_messages_file()));
}

TEST_F(SpoolTest, EmptySpoolStatsAreZero) {
  const auto stats = spool_stats(perch("agent"), MissingPerch::Create);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->count, 0);
  EXPECT_EQ(stats->body_chars, 0);
}

TEST_F(SpoolTest, InvalidIdsNameNoSpoolAndCreateNothing) {
  // Joined to the murlery directory, "" and "." would name that directory, ".." its parent and
  // "a/b" a deeper path, while "/abs" would replace it altogether. Backslash and colon are special
  // in Windows paths and are refused everywhere.
  for (const std::string id : {"", ".", "..", "a/b", "a\\b", "a:b", "/abs"}) {
    const auto rejected = murlery_.perch(id);
    ASSERT_FALSE(rejected) << id;
    EXPECT_EQ(rejected.error().id, id);
  }
  EXPECT_TRUE(fs::is_empty(murlery_.dir()));
  // The one entry is the murlery directory, so nothing was created beside it through "..".
  EXPECT_EQ(std::distance(fs::directory_iterator(home_.home()), fs::directory_iterator{}), 1);
}

TEST_F(SpoolTest, PerchThatCannotBeCreatedIsAFileSystemError) {
  // A regular file where a parent directory is needed, so creating the perch below it must fail.
  test_support::write_file(home_.root() / "blocker", "");
  const auto count =
      spool_pending_count(Perch(home_.root() / "blocker" / "agent"), MissingPerch::Create);
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().kind, StoreError::Kind::FileSystem);
}

TEST_F(SpoolTest, ListedDirectoryIsUsedAsItIs) {
  // A perch name that is not UTF-8 must reach its own spool, not a sibling
  // named after its replacement text.
  const auto perch = murlery_.dir() / "bad\xff";
  fs::create_directories(perch);
  // Refuse concerns the directory, not the file: the perch exists, so its spool file is still
  // created.
  EXPECT_EQ(spool_pending_count(Perch(perch), MissingPerch::Refuse).value_or(-1), 0);
  EXPECT_TRUE(spool_stats(Perch(perch), MissingPerch::Refuse));
  EXPECT_TRUE(fs::exists(Perch(perch).spool_file()));
  EXPECT_EQ(std::distance(fs::directory_iterator(murlery_.dir()), fs::directory_iterator{}), 1);
}

TEST_F(SpoolTest, ListedDirectoryThatIsGoneIsNotCreatedAgain) {
  // A perch removed between the listing and the count (stop running beside
  // list or the doctor) stays removed.
  const auto gone = murlery_.dir() / "gone";
  const auto count = spool_pending_count(Perch(gone), MissingPerch::Refuse);
  const auto stats = spool_stats(Perch(gone), MissingPerch::Refuse);
  ASSERT_FALSE(count);
  ASSERT_FALSE(stats);
  EXPECT_EQ(count.error().kind, StoreError::Kind::FileSystem);
  EXPECT_FALSE(fs::exists(gone));
  // Reached by id, a spool still brings its perch into being.
  EXPECT_EQ(spool_pending_count(perch("gone"), MissingPerch::Create).value_or(-1), 0);
  EXPECT_TRUE(fs::is_directory(gone));
}

TEST_F(SpoolTest, ConcurrentEnqueuesAllLand) {
  // Every round starts on a fresh perch, so the threads also race to create
  // the file and switch it to WAL, not only to insert.
  constexpr int kRounds = 4;
  constexpr int kThreads = 8;
  constexpr int kMessages = 15;
  for (int round = 0; round < kRounds; ++round) {
    const std::string id = "busy" + std::to_string(round);
    // One list for each thread, so they need no lock; they are read only after the threads have
    // ended.
    std::vector<std::string> failures[kThreads];
    {
      // The jthreads join when this block closes, which also keeps everything they capture by
      // reference alive long enough.
      std::vector<std::jthread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          for (int m = 0; m < kMessages; ++m) {
            const auto body = std::to_string(t) + ":" + std::to_string(m);
            if (auto queued = spool_enqueue(perch(id), "sender", body); !queued) {
              failures[t].push_back(queued.error().to_string());
            }
            // Only success is checked, since the number depends on how far the other threads are.
            if (auto pending = spool_pending_count(perch(id), MissingPerch::Create); !pending) {
              failures[t].push_back(pending.error().to_string());
            }
          }
        });
      }
    }
    for (const auto& failed : failures) {
      EXPECT_EQ(failed, std::vector<std::string>{});
    }
    EXPECT_EQ(spool_stats(perch(id), MissingPerch::Create).value().count, kThreads * kMessages);
    // Each body, such as "3:14", is written once, so 8 * 15 = 120 distinct ones show that no
    // message was lost or stored in place of another.
    EXPECT_EQ(rows(id, "SELECT COUNT(DISTINCT body) FROM messages"),
              std::vector<std::string>{std::to_string(kThreads * kMessages)});
  }
}

TEST(SpoolText, AnEmptyViewIsTheEmptyTextNotNull) {
  TempHome home;
  const auto perch = home.kiv_home().perch("alice").value();
  // A default view has no data pointer at all; the sender is still "".
  ASSERT_TRUE(spool_enqueue(perch, std::string_view{}, "body"));
  EXPECT_EQ(column_texts(perch.spool_file(), "SELECT quote(from_id) FROM messages"),
            std::vector<std::string>{"''"});
}

}  // namespace
}  // namespace kiv
