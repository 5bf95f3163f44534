/*
 * Covers the filter that takes one agent's lines out of the session cache text, and the functions
 * that apply it to the cache file or delete that file. The filter is tried on plain strings first;
 * the file tests then check what reaches the disk, including the cases where the file has to stay
 * exactly as it was. The fixture's helper looks for leftovers in the murlery.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "home/session_cache.h"
#include "os/file_io.h"
#include "support/named_pipe.h"
#include "support/temp_home.h"
#include "support/windows_gaps.h"

namespace kiv {
namespace {

namespace windows_gaps = test_support::windows_gaps;

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempHome;
using test_support::write_file;

// In the first row the text splits into two lines: the first ends in a tab and agent1 and goes,
// the second stays and gains the line feed it lacked. A carriage return belongs to the line end
// only right before a line feed; elsewhere it is text and spoils the match.
TEST(SessionCacheTest, FilterDropsOnlyTheLinesThatEndInTabAndId) {
  struct Case {
    const char* name;
    std::string text, id, expected;
  };
  const Case cases[] = {
      {"CRLF and no final line feed", "k1\tagent1\r\nk2\tagent2", "agent1", "k2\tagent2\n"},
      {"tab must stand right before the id", "k1\tmyagent1\nk2\tagent1\n", "agent1",
       "k1\tmyagent1\n"},
      {"text before the tab is not read", "k1\tx\tagent1\nagent1\n", "agent1", "agent1\n"},
      {"id is matched at the end only", "k1\tagent1x\n", "agent1", "k1\tagent1x\n"},
      {"nothing removed, still normalised", "a\r\nb", "zzz", "a\nb\n"},
      {"empty lines are lines", "\n\r\n\tagent1\n", "agent1", "\n\n"},
      {"lone carriage return is text", "k\tagent1\r", "agent1", "k\tagent1\r\n"},
      {"every line removed", "a\tagent1\nb\tagent1", "agent1", ""},
      {"empty cache", "", "agent1", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(filter_session_cache(c.text, c.id), c.expected) << c.name;
}

class SessionCacheFileTest : public ::testing::Test {
 protected:
  // Nothing but the cache may be left in the murlery (no temporary files).
  void expect_murlery_holds_only_the_cache() {
    for (const auto& entry : fs::directory_iterator(home_.murlery())) {
      EXPECT_EQ(entry.path().filename(), ".session-cache");
    }
  }

  TempHome home_;
  const Murlery murlery_ = home_.kiv_home().murlery();
  const fs::path cache_ = home_.murlery() / ".session-cache";
};

TEST_F(SessionCacheFileTest, RemovingEntriesRewritesTheCacheInPlace) {
  EXPECT_EQ(murlery_.session_cache_file(), cache_);
  write_file(cache_, "k1\tagent1\r\nk2\tagent2");
  remove_session_cache_entries(murlery_, "agent1");
  EXPECT_EQ(read_file(cache_), "k2\tagent2\n");
  expect_murlery_holds_only_the_cache();

  // Taking out the last entry leaves an empty file, not a missing one.
  remove_session_cache_entries(murlery_, "agent2");
  ASSERT_TRUE(fs::exists(cache_));
  EXPECT_EQ(fs::file_size(cache_), 0u);
  expect_murlery_holds_only_the_cache();
}

TEST_F(SessionCacheFileTest, NothingIsCreatedOrChangedWithoutAReadableCache) {
  remove_session_cache_entries(murlery_, "agent1");
  EXPECT_FALSE(fs::exists(cache_));

  // The first line matches the id and would go if the text were filtered. The byte FF cannot occur
  // in UTF-8, and it keeps the whole file as it was, carriage return included.
  const std::string not_utf8 = "k\tagent1\r\n\xFF\n";
  write_file(cache_, not_utf8);
  remove_session_cache_entries(murlery_, "agent1");
  EXPECT_EQ(read_file(cache_), not_utf8);
  expect_murlery_holds_only_the_cache();
}

TEST_F(SessionCacheFileTest, TheRewriteKeepsThePermissionBitsOfTheCache) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kPermissionBits);
  // Mode 0400 has no write bit, so the rewrite must not depend on the cache itself being writable.
  for (const auto mode : {fs::perms(0600), fs::perms(0640), fs::perms(0644), fs::perms(0400)}) {
    // Shown in decimal on failure: 0600 appears as 384.
    SCOPED_TRACE(static_cast<int>(mode));
    write_file(cache_, "k1\tagent1\nk2\tagent2\n");
    fs::permissions(cache_, mode);
    remove_session_cache_entries(murlery_, "agent1");
    EXPECT_EQ(read_file(cache_), "k2\tagent2\n");
    EXPECT_EQ(fs::status(cache_).permissions(), mode);
    expect_murlery_holds_only_the_cache();
    fs::remove(cache_);
  }
}

TEST_F(SessionCacheFileTest, ACacheThatIsNoRegularFileOrTooLargeIsLeftAlone) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kNamedPipesInTheHome);
  // A reader of a named pipe would wait for a writer that never comes.
  test_support::make_named_pipe(cache_);
  remove_session_cache_entries(murlery_, "agent1");
  EXPECT_TRUE(fs::is_fifo(cache_));
  expect_murlery_holds_only_the_cache();
  fs::remove(cache_);

  // Past the read limit (sparse, so it costs no disk).
  const auto oversized = kSessionCacheReadLimit + 1;
  // The matching entry is 9 bytes long, so a rewrite without it would show as a changed size.
  write_file(cache_, "k\tagent1\n");
  fs::resize_file(cache_, oversized);
  remove_session_cache_entries(murlery_, "agent1");
  EXPECT_EQ(fs::file_size(cache_), oversized);
  expect_murlery_holds_only_the_cache();
}

TEST_F(SessionCacheFileTest, ClearingDeletesTheCacheAndIgnoresFailures) {
  write_file(cache_, "k\ta\n");
  clear_session_cache(murlery_);
  EXPECT_FALSE(fs::exists(cache_));
  clear_session_cache(murlery_);

  // A directory with something in it now stands at the cache's name, so a plain remove fails; both
  // calls have to return and leave it.
  fs::create_directories(cache_ / "inner");
  clear_session_cache(murlery_);
  remove_session_cache_entries(murlery_, "a");
  EXPECT_TRUE(fs::is_directory(cache_ / "inner"));
}

}  // namespace
}  // namespace kiv
