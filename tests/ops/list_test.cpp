/*
 * Builds perches with chosen ready markers and records, runs list_result over them and checks who
 * is shown, in which half, in what order and with which pending count. Placement is tested first
 * without flags, then the same kind of setup is run through combinations of the three filters.
 * Listing is not purely a read: it creates a spool in a shown perch that lacks one, and the tests
 * use the presence of spool.db to tell which perches were opened.
 */
#include "ops/list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/spool.h"
#include "support/child_process.h"
#include "support/ops_fixture.h"
#include "support/temp_home.h"
#include "support/windows_gaps.h"

namespace kiv {
namespace {

namespace windows_gaps = test_support::windows_gaps;

namespace fs = std::filesystem;
using test_support::dead_pid;
using test_support::info_record;
using test_support::make_perch;
using test_support::own_pid;
using test_support::present;
using test_support::read_file;
using test_support::TempHome;
using test_support::write_file;

// Keeps the order of the input, so comparing the result with a literal list checks sorting as well
// as membership.
std::vector<std::string> ids(const std::vector<PerchInfo>& perches) {
  std::vector<std::string> out;
  for (const auto& p : perches)
    out.push_back(p.id);
  return out;
}

// The pointer refers into the vector passed in, so the outcome must outlive it. An id that is not
// listed gives null.
const PerchInfo* find(const std::vector<PerchInfo>& perches, const std::string& id) {
  for (const auto& p : perches) {
    if (p.id == id)
      return &p;
  }
  return nullptr;
}

TEST(ListTest, EmptyMurleryListsNothing) {
  TempHome home;
  const auto outcome = list_result(home.kiv_home(), false, false, false);
  EXPECT_TRUE(outcome.online.empty());
  EXPECT_TRUE(outcome.offline.empty());
}

// Each row of the placement rule: where a perch lands by its ready marker,
// its record and the liveness of its pid and parent pid.
TEST(ListTest, PlacesEachPerchByTheOnlineRule) {
  TempHome home;
  const auto m = home.murlery();
  // A pid with no running process behind it, which makes a ready marker stale: "e-dead" has the
  // marker and still lands offline.
  const std::uint32_t dead = dead_pid();
  const std::string alive = std::to_string(own_pid());
  make_perch(m, "a-offline", false, info_record("listener", alive));
  make_perch(m, "b-no-record", false);
  make_perch(m, "c-online", true, info_record("capsule", alive));
  make_perch(m, "d-unknown", true);
  make_perch(m, "e-dead", true, info_record("listener", dead));
  // The perch's own pid is dead but its parent pid is alive, and one living process of the two is
  // enough to count as online.
  make_perch(m, "f-parent", true, info_record("live", std::to_string(dead), alive));
  // Only a pid known to be dead takes a ready perch offline. One that is text, or a record that
  // does not parse, leaves the marker to decide.
  make_perch(m, "g-text-pid", true, info_record("listener", "\"abc\""));
  make_perch(m, "h-malformed", true, "{not json");

  const auto outcome = list_result(home.kiv_home(), false, false, false);
  EXPECT_EQ(ids(outcome.online), (std::vector<std::string>{"c-online", "d-unknown", "f-parent",
                                                           "g-text-pid", "h-malformed"}));
  // "b-no-record" is in neither list: with no marker and no record there is nothing to show.
  // "a-offline" differs only in having a record, and a live pid does not make up for its missing
  // marker.
  EXPECT_EQ(ids(outcome.offline), (std::vector<std::string>{"a-offline", "e-dead"}));
  for (const auto& p : outcome.online)
    EXPECT_TRUE(p.online) << p.id;
  for (const auto& p : outcome.offline)
    EXPECT_FALSE(p.online) << p.id;

  const PerchInfo* unknown = find(outcome.online, "d-unknown");
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->state, "unknown");
  EXPECT_FALSE(unknown->is_live);
  EXPECT_EQ(unknown->pending, 0u);
  // The perch was made without a spool; counting its pending messages created one.
  EXPECT_TRUE(present(m / "d-unknown" / "spool.db"));

  const PerchInfo* live = find(outcome.online, "f-parent");
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->state, "live");
  EXPECT_TRUE(live->is_live);
  EXPECT_EQ(find(outcome.online, "c-online")->state, "capsule");
  EXPECT_EQ(find(outcome.offline, "a-offline")->state, "listener");

  // Perches that are not shown are not opened.
  EXPECT_FALSE(present(m / "b-no-record" / "spool.db"));
}

// One combination of flags with the exact ids expected in each half, in sorted order.
struct FilterCase {
  bool online_only;
  bool live_only;
  bool include_tessels;
  std::vector<std::string> online;
  std::vector<std::string> offline;
};

TEST(ListTest, FlagsNarrowWhatIsShown) {
  TempHome home;
  const auto m = home.murlery();
  const std::uint32_t me = own_pid();
  make_perch(m, "listener-off", false, info_record("listener", me));
  make_perch(m, "live-on", true, info_record("live", me));
  make_perch(m, "no-record-on", true);
  // The spine, touch and working perches are ready and have a live pid, yet appear in no expected
  // list. No flag brings them back, include_tessels included.
  make_perch(m, "spine-on", true, info_record("spine", me));
  make_perch(m, "tessel-off", false, info_record("tessel", me));
  make_perch(m, "tessel-on", true, info_record("tessel", me));
  make_perch(m, "touch-on", true, info_record("touch", me));
  make_perch(m, "working-on", true, info_record("working", me));

  // Filters combine by narrowing. live_only keeps just "live-on" even when include_tessels is set,
  // and it empties the offline half without needing online_only.
  const FilterCase cases[] = {
      {false, false, false, {"live-on", "no-record-on"}, {"listener-off"}},
      {false,
       false,
       true,
       {"live-on", "no-record-on", "tessel-on"},
       {"listener-off", "tessel-off"}},
      {true, false, true, {"live-on", "no-record-on", "tessel-on"}, {}},
      {false, true, true, {"live-on"}, {}},
      {true, true, false, {"live-on"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "online_only=" << c.online_only << " live_only="
                                    << c.live_only << " include_tessels=" << c.include_tessels);
    const auto outcome =
        list_result(home.kiv_home(), c.online_only, c.live_only, c.include_tessels);
    EXPECT_EQ(ids(outcome.online), c.online);
    EXPECT_EQ(ids(outcome.offline), c.offline);
  }
}

TEST(ListTest, SortsByteWiseAndExaminesDirectoriesOnly) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kLinksMadeByTheTest);
  TempHome home;
  const auto m = home.murlery();
  // Byte order puts capitals first: 'G' is 0x47 and 'a' is 0x61, so "Gamma" leads. "alpha" comes
  // before "alpha-2" because it is a prefix of it.
  for (const char* name : {"beta", "Gamma", "alpha", "alpha-2"}) {
    make_perch(m, name, true);
  }
  write_file(m / ".registry", "not a database");
  write_file(m / "zfile", "");
  const fs::path elsewhere = home.root() / "elsewhere";
  make_perch(home.root(), "elsewhere", true);
  // A link to a directory is listed under the name of the link, while one whose target does not
  // exist is passed over like the plain files.
  fs::create_directory_symlink(elsewhere, m / "linked");
  fs::create_directory_symlink(home.root() / "gone", m / "dangling");

  const auto outcome = list_result(home.kiv_home(), false, false, false);
  EXPECT_EQ(ids(outcome.online),
            (std::vector<std::string>{"Gamma", "alpha", "alpha-2", "beta", "linked"}));
  // The registry file holds text that is no database, so unchanged content shows that listing
  // neither needs nor repairs it.
  EXPECT_EQ(read_file(m / ".registry"), "not a database");
}

TEST(ListTest, CountsPendingMessagesOfShownPerches) {
  TempHome home;
  make_perch(home.murlery(), "busy", true);
  ASSERT_TRUE(spool_enqueue(Perch(home.murlery() / "busy"), "me", "one"));
  ASSERT_TRUE(spool_enqueue(Perch(home.murlery() / "busy"), "me", "two"));

  const auto outcome = list_result(home.kiv_home(), false, false, false);
  ASSERT_EQ(outcome.online.size(), 1u);
  EXPECT_EQ(outcome.online[0].pending, 2u);
}

TEST(ListTest, NameThatIsNotUnicodeIsShownLossyAndCountedInPlace) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kBytesThatAreNotUtf8);
  TempHome home;
  // 0xFF can't occur in UTF-8, so this name has no exact text form.
  const fs::path raw = "bad\xff";
  make_perch(home.murlery(), raw, true);

  const auto outcome = list_result(home.kiv_home(), false, false, false);
  ASSERT_EQ(outcome.online.size(), 1u);
  // EF BF BD is U+FFFD, the replacement character, standing in for the one bad byte. The id is for
  // display: the spool is opened under the raw name, and no directory with the replaced name may
  // appear.
  EXPECT_EQ(outcome.online[0].id, "bad\xEF\xBF\xBD");
  EXPECT_TRUE(present(home.murlery() / raw / "spool.db"));
  EXPECT_FALSE(present(home.murlery() / "bad\xEF\xBF\xBD"));
}

}  // namespace
}  // namespace kiv
