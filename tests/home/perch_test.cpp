/*
 * Checks how the files in a perch decide whether its agent counts as online or stale, and how
 * marker files are cleared and written. The tests lay out real files, links and processes under a
 * temporary home, call the functions and then look at the directory again. The fixture makes the
 * perch directory up front, so a test that wants it missing removes it. Several cases put a link,
 * a pipe or a directory where a plain file belongs, to show that nothing outside the perch
 * changes.
 */
#include "home/perch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "home/home.h"
#include "support/child_process.h"
#include "support/named_pipe.h"
#include "support/temp_home.h"
#include "support/windows_gaps.h"

namespace kiv {
namespace {

namespace windows_gaps = test_support::windows_gaps;

namespace fs = std::filesystem;
using test_support::ChildProcess;
using test_support::dead_pid;
using test_support::read_file;
using test_support::TempHome;
using test_support::write_file;

// The pid goes in as raw JSON text, so a caller can pass a number such as 0, or a quoted string
// such as "123" to get a pid of the wrong type. Without a parent the key is left out altogether,
// not written as null.
std::string info_json(const std::string& pid, const std::optional<std::uint32_t>& parent) {
  std::string text = R"({"murl_id":"m","started":"t","mode":"x","pid":)" + pid +
                     R"(,"session_id":"s","state":"listener")";
  if (parent)
    text += R"(,"parent_pid":)" + std::to_string(*parent);
  return text + "}";
}

// Members are initialised in the order they stand, and the others are built from home_ directly or
// through perch_, so it has to stay first. The constructor's body runs after them, when perch_
// already has its value.
class PerchTest : public ::testing::Test {
 protected:
  PerchTest() { fs::create_directories(perch_); }

  TempHome home_{"home"};
  const Home home = home_.kiv_home();
  const fs::path perch_ = home_.murlery() / "agent1";
  const Perch perch{perch_};
};

// Online and stale are not opposites, so each row gives both. A ready file without a usable record
// or parent reads as online and stale at once, while a living pid without the ready file is
// neither. A dead pid still counts as online when the recorded parent lives.
TEST_F(PerchTest, OnlineAndStaleRulesWithRealProcesses) {
  const ChildProcess live_parent;
  const std::uint32_t self = test_support::own_pid();
  const std::string dead = std::to_string(dead_pid());
  struct Case {
    const char* name;
    bool ready;
    std::optional<std::string> info;
    bool online, stale;
  };
  const Case cases[] = {
      {"ready, no record", true, std::nullopt, true, true},
      {"ready, pid alive", true, info_json(std::to_string(self), std::nullopt), true, false},
      {"ready, dead pid, live parent", true, info_json(dead, live_parent.pid()), true, false},
      {"ready, dead pid, no parent", true, info_json(dead, std::nullopt), false, true},
      {"ready, dead pid, dead parent", true, info_json(dead, dead_pid()), false, true},
      {"ready, text pid", true, info_json(R"("123")", std::nullopt), true, true},
      {"ready, text pid, live parent", true, info_json(R"("123")", self), true, false},
      {"ready, pid 0", true, info_json("0", std::nullopt), false, true},
      {"ready, pid beyond any process", true, info_json("4294967295", std::nullopt), false, true},
      {"ready, unreadable record", true, std::string("{"), true, true},
      {"no ready, pid alive", false, info_json(std::to_string(self), std::nullopt), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files go before each row, since a record left from the row before would decide this
    // one; remove is content with a missing file.
    fs::remove(perch_ / "ready");
    fs::remove(perch_ / "info.json");
    if (c.ready)
      write_file(perch_ / "ready", "");
    if (c.info)
      write_file(perch_ / "info.json", *c.info);
    // The lookup by home and id and the one by perch have to agree on each row.
    EXPECT_EQ(is_online(home, "agent1"), c.online);
    EXPECT_EQ(perch_is_online(perch), c.online);
    EXPECT_EQ(is_stale(perch), c.stale);
  }
}

TEST_F(PerchTest, OnlineByIdNeedsAPerchAndAValidId) {
  EXPECT_FALSE(is_online(home, "nobody"));
  EXPECT_FALSE(fs::exists(home_.murlery() / "nobody"));
  for (const char* id : {"..", "agent1/..", ""})
    EXPECT_FALSE(is_online(home, id)) << id;
}

TEST_F(PerchTest, ClearingMarkersLeavesEverythingElse) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kLinksMadeByTheTest);
  const fs::path outside = home_.root() / "outside";
  write_file(outside / "keep.msg", "k");
  // Names that nearly match sit among the real ones: c.MSG differs in case, .msg has nothing
  // before its extension, and e.msg.bak does not end in .msg. These have to stay, while f..msg
  // goes.
  for (const char* name : {"ready", "poison", ".idle-ready", ".has-messages", "info.json",
                           "spool.db", "notes.txt", "inbox/a.msg", "inbox/b.txt", "inbox/c.MSG",
                           "inbox/.msg", "inbox/e.msg.bak", "inbox/f..msg"}) {
    write_file(perch_ / name, "");
  }
  fs::create_directory(perch_ / "inbox" / "d.msg");  // empty, so removable as a directory
  fs::create_symlink(outside / "keep.msg", perch_ / "inbox" / "link.msg");

  clear_perch_markers(perch);

  for (const char* gone : {"ready", "poison", ".idle-ready", ".has-messages", "inbox/a.msg",
                           "inbox/f..msg", "inbox/link.msg"}) {
    // symlink_status looks at the name itself, so a link left behind would be found even if its
    // target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(perch_ / gone))) << gone;
  }
  for (const char* kept : {"info.json", "spool.db", "notes.txt", "inbox", "inbox/b.txt",
                           "inbox/c.MSG", "inbox/.msg", "inbox/e.msg.bak", "inbox/d.msg"}) {
    EXPECT_TRUE(fs::exists(perch_ / kept)) << kept;
  }
  // The link went, not what it pointed at.
  EXPECT_TRUE(fs::exists(outside / "keep.msg"));
}

TEST_F(PerchTest, ClearingMarkersGoesOnPastWhatItCannotRemove) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kLinksMadeByTheTest);
  // A marker name taken by a directory stays, even an empty one; the markers
  // after it still go.
  fs::create_directory(perch_ / "ready");
  write_file(perch_ / ".has-messages", "");
  // An inbox that is a link leads out of the perch; nothing is removed there.
  const fs::path elsewhere = home_.root() / "elsewhere";
  write_file(elsewhere / "z.msg", "");
  fs::create_directory_symlink(elsewhere, perch_ / "inbox");

  clear_perch_markers(perch);

  EXPECT_TRUE(fs::is_directory(perch_ / "ready"));
  EXPECT_FALSE(fs::exists(perch_ / ".has-messages"));
  EXPECT_TRUE(fs::exists(elsewhere / "z.msg"));

  // A perch without inbox, and one that is gone altogether: nothing happens.
  fs::remove(perch_ / "inbox");
  clear_perch_markers(perch);
  clear_perch_markers(Perch(home_.root() / "missing"));
  EXPECT_FALSE(fs::exists(home_.root() / "missing"));
}

TEST_F(PerchTest, WrittenMarkersAreEmptyAndNeedAnExistingPerch) {
  // Old text in both markers makes the size checks tell: a writer that left an existing file alone
  // would leave 3 bytes.
  write_file(perch_ / ".has-messages", "old");
  write_file(perch_ / "poison", "old");
  mark_has_messages(perch);
  write_poison(perch);
  EXPECT_EQ(fs::file_size(perch_ / ".has-messages"), 0u);
  EXPECT_EQ(fs::file_size(perch_ / "poison"), 0u);

  // Writing a marker must not bring back a perch that has been removed.
  fs::remove_all(perch_);
  mark_has_messages(perch);
  write_poison(perch);
  EXPECT_FALSE(fs::exists(perch_));
}

TEST_F(PerchTest, MarkersAreWrittenInThePerchAndNowhereElse) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kLinksMadeByTheTest);
  const fs::path outside = home_.root() / "outside.txt";
  const fs::path nowhere = home_.root() / "nowhere";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    fs::file_type after;  // what stands at the marker's name afterwards
  };
  const Case cases[] = {
      {"a link to a file outside", [&](const fs::path& m) { fs::create_symlink(outside, m); },
       fs::file_type::regular},
      {"a link to nothing", [&](const fs::path& m) { fs::create_symlink(nowhere, m); },
       fs::file_type::regular},
      {"a second name of a file outside",
       [&](const fs::path& m) { fs::create_hard_link(outside, m); }, fs::file_type::regular},
      // Opening a named pipe to write would wait for a reader.
      {"a named pipe", [](const fs::path& m) { test_support::make_named_pipe(m); },
       fs::file_type::fifo},
      {"a directory", [](const fs::path& m) { fs::create_directory(m); }, fs::file_type::directory},
  };
  const std::pair<const char*, std::function<void()>> writers[] = {
      {".has-messages", [&] { mark_has_messages(perch); }},
      {"poison", [&] { write_poison(perch); }},
  };
  for (const auto& [marker, write] : writers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(marker) + " is " + c.name);
      // Written anew each round, since a hard link needs an existing file and the check below
      // needs the known text.
      write_file(outside, "keep");
      fs::remove_all(perch_ / marker);
      c.plant(perch_ / marker);
      write();
      // For the hard link this check and the one on size belong together: the outside file still
      // holds its 4 bytes while the marker has 0, so the marker must now be a different file.
      EXPECT_EQ(read_file(outside), "keep");
      EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
      // status would report the type of a link's target, so a link left standing could pass for a
      // regular file; symlink_status does not follow it.
      const auto status = fs::symlink_status(perch_ / marker);
      EXPECT_EQ(status.type(), c.after);
      if (c.after == fs::file_type::regular) {
        EXPECT_EQ(fs::file_size(perch_ / marker), 0u);
      }
    }
  }
}

}  // namespace
}  // namespace kiv
