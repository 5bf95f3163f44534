// Hostile agent ids and process ids. An id that is not one plain path
// component must not reach a path: nothing outside the murlery is created,
// changed or removed, whatever the operation. A process id from info.json
// that kill(2) would read as a group or as every process must not signal
// anything; stop runs contained so that a fault here could not reach the
// machine's other processes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "home/home.h"
#include "ops/list.h"
#include "ops/send.h"
#include "ops/stop.h"
#include "os/process.h"
#include "storage/registry.h"
#include "storage/spool.h"
#include "support/ops_fixture.h"
#include "support/registry_rows.h"
#include "support/run_process.h"
#include "support/temp_home.h"
#include "support/windows_gaps.h"

namespace kiv {
namespace {

namespace windows_gaps = test_support::windows_gaps;

namespace fs = std::filesystem;
using test_support::TempHome;
using test_support::write_file;

// Everything below `root` that is not under one of `skipped`: kind, size,
// content or link target. Directory times are left out: creating and
// removing inside the murlery is allowed.
std::map<std::string, std::string> snapshot(const fs::path& root,
                                            const std::vector<fs::path>& skipped = {}) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    bool skip = false;
    for (const auto& s : skipped)
      skip = skip || path == s;
    if (skip) {
      if (it->is_directory() && !it->is_symlink())
        it.disable_recursion_pending();
      continue;
    }
    const std::string key = path.lexically_relative(root).generic_string();
    if (it->is_symlink()) {
      entries[key] = "link " + fs::read_symlink(path).string();
    } else if (it->is_directory()) {
      entries[key] = "dir";
    } else {
      entries[key] = "file " + test_support::read_file(path);
    }
  }
  return entries;
}

// A record that would make stop remove the whole perch, were it reached.
std::string working_record() {
  return test_support::info_record("working", "\"no process\"");
}

class ReliabilityHostile : public testing::Test {
 protected:
  // KIV_HOME is root/kiv; decoys stand beside the murlery, beside the home
  // and at an absolute path, each shaped like a perch that stop would remove.
  void SetUp() override {
    for (const fs::path& decoy : {home_.home() / "x", home_.root() / "x", home_.root() / "abs"}) {
      write_file(decoy / "ready", "");
      write_file(decoy / "info.json", working_record());
      write_file(decoy / "spool.db", "decoy spool");
    }
    write_file(home_.root() / "outside.txt", "outside");
    murlery_ = home().murlery().dir();
    (void)home().status_dir();
    test_support::make_perch(murlery_, "a", true, working_record());
    test_support::make_perch(murlery_, "bystander", false,
                             test_support::info_record("listener", "\"no process\""));
  }

  Home home() const { return home_.kiv_home(); }

  TempHome home_{"kiv"};
  fs::path murlery_;
};

TEST_F(ReliabilityHostile, IdsThatAreNotOnePathComponentTouchNothing) {
  const std::vector<std::string> ids = {
      "..",
      "../x",
      "../../x",
      "a/b",
      "a\\b",
      "C:x",
      "C:",
      ".",
      "",
      "a/../../x",
      (home_.root() / "abs").string(),
      "x\\..\\..\\abs",
  };
  const fs::path bystander = murlery_ / "bystander";
  const auto before = snapshot(home_.root(), {bystander});

  for (const std::string& id : ids) {
    SCOPED_TRACE("id \"" + id + "\"");
    const auto sent = send_result(home(), id, "from", "hello");
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(to_string(sent->status), to_string(SendStatus::NoPerch));
    const auto blank = send_result(home(), id, "from", "   ");
    ASSERT_TRUE(blank) << blank.error();
    EXPECT_EQ(to_string(blank->status), to_string(SendStatus::NoPerch));
    const auto stopped = stop_result(home(), id, false);
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(stopped->stopped, std::vector<std::string>{id});

    EXPECT_FALSE(home().perch(id));
    EXPECT_FALSE(Murlery(murlery_).perch(id));
    EXPECT_FALSE(registry_address(Murlery(murlery_), id));
    EXPECT_TRUE(registry_remove(Murlery(murlery_), id));
    // A hostile sender is only text in the receiver's spool.
    const auto from_hostile = send_result(home(), "bystander", id, "from a hostile id");
    ASSERT_TRUE(from_hostile) << from_hostile.error();
    EXPECT_EQ(to_string(from_hostile->status), to_string(SendStatus::Queued));
  }
  (void)list_result(home(), false, false, true);

  // The registry file that the sends' lookups created is the only change.
  auto after = snapshot(home_.root(), {bystander});
  EXPECT_EQ(after.erase("kiv/murlery/.registry"), 1u);
  std::erase_if(
      after, [](const auto& entry) { return entry.first.starts_with("kiv/murlery/.registry-"); });
  EXPECT_EQ(after, before);
  EXPECT_EQ(test_support::column_texts(bystander / "spool.db", "SELECT COUNT(*) FROM messages"),
            std::vector<std::string>{std::to_string(ids.size())});
}

// Runs stop inside a pid namespace of its own (see the driver), where a
// stopper in its own process group sits beside a sleeping group mate and a
// sleeping sentinel; returns the driver's report of how each ended.
std::string contained_stop(const TempHome& home, const std::string& id, const std::string& pid,
                           bool all) {
  std::vector<std::string> argv{RELIABILITY_DRIVER, "contained-stop", id, pid};
  if (all)
    argv.push_back("--all");
  const auto result = test_support::run_process(
      argv, {.env = home.child_env(), .timeout = std::chrono::seconds(60)});
  if (result.exit_code == 77)
    return "not contained";
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return result.out;
}

TEST_F(ReliabilityHostile, StopSignalsNoGroupAndNoOtherProcessForOddPids) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kProcessGroups);
  const auto before = snapshot(home_.root(), {murlery_});
  struct Case {
    const char* pid;
    const char* report;
  };
  // "self": the pid of the process that runs stop, which stop ends as it
  // would any agent; its group mate and everything else live on.
  const Case cases[] = {
      {"0", "stopper=exited:0 groupmate=alive sentinel=alive\n"},
      {"4294967295", "stopper=exited:0 groupmate=alive sentinel=alive\n"},
      {"2147483648", "stopper=exited:0 groupmate=alive sentinel=alive\n"},
      {"self", "stopper=signal:9 groupmate=alive sentinel=alive\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("pid ") + c.pid);
    const std::string report = contained_stop(home_, "victim", c.pid, false);
    if (report == "not contained")
      GTEST_SKIP() << "no pid namespace can be made here; stop is not run with these pids";
    EXPECT_EQ(report, c.report);
  }

  fs::remove_all(murlery_ / "victim");  // its record names a pid of a namespace now gone
  for (const char* pid : {"0", "4294967295", "2147483648"}) {
    test_support::make_perch(murlery_, std::string("p") + pid, true,
                             test_support::info_record("listener", pid));
  }
  EXPECT_EQ(contained_stop(home_, "p0", "0", true),
            "stopper=exited:0 groupmate=alive sentinel=alive\n");
  EXPECT_EQ(snapshot(home_.root(), {murlery_}), before);
  // The test runner, whose group the stopper left, is still here to say so.
  EXPECT_TRUE(process_alive(test_support::own_pid()));
}

}  // namespace
}  // namespace kiv
