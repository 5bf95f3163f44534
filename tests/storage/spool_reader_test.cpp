// The spool as a listening agent reads it: pending rows in bounded batches,
// marked once printed.
#include <gtest/gtest.h>

#include <vector>

#include "home/clock.h"
#include "home/home.h"
#include "storage/spool.h"
#include "storage/spool_reader.h"
#include "support/registry_rows.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

using test_support::column_texts;
using test_support::TempHome;

class SpoolReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { db_.emplace(open_spool(perch_, MissingPerch::Create).value()); }

  void insert(std::string_view values) {
    ASSERT_TRUE(db_->execute(
        "INSERT INTO messages (from_id, body, created_at, ttl_seconds, delivered) VALUES " +
        std::string(values)));
  }

  std::vector<std::int64_t> pending_ids(PendingBatch batch, std::int64_t now = 1000) {
    std::vector<std::int64_t> ids;
    const auto rows = read_pending_batch(*db_, now, batch).value();
    for (const auto& row : rows)
      ids.push_back(row.id);
    return ids;
  }

  TempHome home_;
  Perch perch_ = home_.kiv_home().perch("alice").value();
  std::optional<SqliteDb> db_;
};

TEST_F(SpoolReaderTest, PendingRowsByTheCoresRuleInIdOrder) {
  // ids 1..6: waiting; delivered; expired (ttl 10 from 989 at 1000); due to
  // expire this very second (still pending); negative ttl (never expires);
  // delivered with any other nonzero value.
  insert(
      "('a', 'one', 1, 0, 0), ('a', 'two', 1, 0, 1), ('a', 'three', 989, 10, 0), "
      "('a', 'four', 990, 10, 0), ('a', 'five', 1, -5, 0), ('a', 'six', 1, 0, 7)");
  const PendingBatch all{0, 100, 1 << 20, 1 << 20};
  EXPECT_EQ(pending_ids(all), (std::vector<std::int64_t>{1, 4, 5}));

  const auto rows = read_pending_batch(*db_, 1000, all).value();
  EXPECT_EQ(rows[0].from, "a");
  EXPECT_EQ(rows[0].body, "one");
  EXPECT_EQ(rows[0].created_at, 1);

  // A row already taken (2, 6) is not taken again: it belongs to whoever
  // marked it first.
  EXPECT_EQ(mark_delivered(*db_, std::vector<std::int64_t>{5, 1, 2, 6}, 1234).value(),
            (std::vector<std::int64_t>{1, 5}));
  EXPECT_EQ(pending_ids(all), (std::vector<std::int64_t>{4}));
  EXPECT_EQ(mark_delivered(*db_, std::vector<std::int64_t>{1}, 99).value(),
            std::vector<std::int64_t>{});
  // Marking writes nothing but `delivered`, the time of delivery, and
  // deletes nothing.
  EXPECT_EQ(column_texts(perch_.spool_file(), "SELECT delivered FROM messages ORDER BY id"),
            (std::vector<std::string>{"1234", "1", "0", "0", "1234", "7"}));
}

TEST_F(SpoolReaderTest, BatchesAreBoundedInRowsAndBytes) {
  for (int i = 0; i < 5; ++i)
    insert("('a', '0123456789', 1, 0, 0)");
  EXPECT_EQ(pending_ids({0, 2, 1 << 20, 1 << 20}), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(pending_ids({2, 100, 1 << 20, 1 << 20}), (std::vector<std::int64_t>{3, 4, 5}));
  // 11 bytes a row: the batch ends with the row that reaches 25.
  EXPECT_EQ(pending_ids({0, 100, 1 << 20, 25}), (std::vector<std::int64_t>{1, 2, 3}));
  // A row larger than the whole budget still comes, alone.
  EXPECT_EQ(pending_ids({0, 100, 1 << 20, 0}), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(pending_ids({5, 100, 1 << 20, 1 << 20}), std::vector<std::int64_t>{});
}

TEST_F(SpoolReaderTest, ValuesThatAreNotTextOrTooLongReadAsAbsent) {
  // Numbers put into the TEXT columns turn into text; blobs stay blobs.
  insert(
      "('a', 'ok', 1, 0, 0), (x'00ff', 'blob', 1, 0, 0), ('a', x'6869', 1, 0, 0), "
      "('a', '12345678', 1, 0, 0), ('a', '1234567', 1, 0, 0), ('a', 'é1234', 1, 0, 0), "
      "('a', 'late', 'noon', 0, 0)");
  const auto rows = read_pending_batch(*db_, 1000, {0, 100, 7, 1 << 20}).value();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].body, "ok");
  EXPECT_EQ(rows[1].from, std::nullopt);
  EXPECT_EQ(rows[1].body, "blob");
  EXPECT_EQ(rows[2].body, std::nullopt);  // a blob body
  EXPECT_EQ(rows[3].body, std::nullopt);  // 8 bytes
  EXPECT_EQ(rows[4].body, "1234567");     // 7 bytes
  EXPECT_EQ(rows[5].body, "é1234");       // 5 characters, 6 bytes: counted in bytes
  EXPECT_EQ(rows[6].created_at, std::nullopt);
}

// What a reader would print: a row above its limit is not counted, and
// neither is one delivered or expired.
TEST_F(SpoolReaderTest, ReadablePendingCountLeavesOutWhatTheReaderWouldNotPrint) {
  insert(
      "('a', 'short', 1, 0, 0), ('a', 'much longer body', 1, 0, 0), "
      "('a-long-sender', 'x', 1, 0, 0), ('a', 'short', 1, 0, 5), ('a', 'gone', 1, 1, 0)");
  EXPECT_EQ(readable_pending_count(*db_, 1000, 5).value(), 1);
  EXPECT_EQ(readable_pending_count(*db_, 1000, 1 << 20).value(), 3);
  // And the batch says which rows were left for their length.
  const auto rows = read_pending_batch(*db_, 1000, {0, 100, 5, 1 << 20}).value();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_FALSE(rows[0].above_limit);
  EXPECT_TRUE(rows[1].above_limit);
  EXPECT_EQ(rows[1].body_bytes, 16);
  EXPECT_TRUE(rows[2].above_limit);
}

}  // namespace
}  // namespace kiv
