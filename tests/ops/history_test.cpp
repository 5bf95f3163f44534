/*
 * Checks which messages history_result returns and that looking leaves the disk as it was. One
 * test fills a spool, marks a row delivered and reads it back under different count and size
 * limits; the other asks about perches that are absent, have no spool or have an unusable name.
 */
#include "ops/history.h"

#include <gtest/gtest.h>

#include "home/clock.h"
#include "storage/spool.h"
#include "storage/spool_reader.h"
#include "support/ops_fixture.h"

namespace kiv {
namespace {

using test_support::make_perch;

TEST(History, KeepsDeliveredAndPendingNewestLastAndChangesNothing) {
  test_support::TempHome home;
  const Perch perch(make_perch(home.murlery(), "alice", false));
  {
    auto spool = open_spool(perch, MissingPerch::Refuse).value();
    for (const char* body : {"one", "two", "three"})
      ASSERT_TRUE(insert_message(spool, {.from = "bob", .body = body}, unix_now()));
    // The first row inserted gets id 1, so "one" becomes delivered while "two" and "three" stay
    // pending.
    const std::array<std::int64_t, 1> first{1};
    ASSERT_TRUE(mark_delivered(spool, first, unix_now()));
  }
  const auto all = history_result(home.kiv_home(), "alice", 10, 1024);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].body, "one");
  EXPECT_NE((*all)[0].delivered, 0);
  EXPECT_EQ((*all)[2].body, "three");
  EXPECT_EQ((*all)[2].delivered, 0);

  const auto newest = history_result(home.kiv_home(), "alice", 2, 1024);
  ASSERT_TRUE(newest);
  ASSERT_EQ(newest->size(), 2u);
  // The count limit drops the oldest rows: 2 of 3 leaves "two" and "three", still oldest first.
  EXPECT_EQ(newest->front().body, "two");
  EXPECT_EQ(spool_pending_count(perch, MissingPerch::Refuse), 2);

  // A value above the limit is not copied out.
  const auto short_values = history_result(home.kiv_home(), "alice", 10, 3);
  ASSERT_TRUE(short_values);
  // "three" is 5 bytes against a limit of 3; its row still comes back, only without a body.
  EXPECT_EQ((*short_values)[2].body, std::nullopt);
}

TEST(History, LooksWithoutCreatingAPerchOrASpool) {
  test_support::TempHome home("not-yet");
  const auto missing = history_result(home.kiv_home(), "alice", 10, 1024);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, OpError::Kind::NoPerch);
  EXPECT_FALSE(std::filesystem::exists(home.kiv_home().root()));

  const auto bare = make_perch(home.murlery(), "bare", false);
  const auto empty = history_result(home.kiv_home(), "bare", 10, 1024);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(std::filesystem::exists(bare / "spool.db"));

  EXPECT_EQ(history_result(home.kiv_home(), "a/b", 10, 1024).error().kind,
            OpError::Kind::InvalidInput);
}

}  // namespace
}  // namespace kiv
