/*
 * Runs stop_result against throwaway homes holding perch directories and real child processes,
 * then checks the returned result, the files left behind and whether the children were ended. A
 * test plants a perch whose info.json names a child's pid, calls stop_result with an id or with
 * the all flag, and then waits on the child. The state in the record decides the last step:
 * listener and tessel perches stay with their markers cleared, while working perches and those
 * without a record are removed whole. Other tests cover refused ids, links, locks and the session
 * cache.
 */
#include "ops/stop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "home/listener_info.h"
#include "os/file_lock.h"
#include "os/process.h"
#include "support/child_process.h"
#include "support/ops_fixture.h"
#include "support/temp_home.h"
#include "support/windows_gaps.h"

namespace kiv {
namespace {

namespace windows_gaps = test_support::windows_gaps;

namespace fs = std::filesystem;
using test_support::ChildProcess;
using test_support::info_record;
using test_support::make_perch;
using test_support::present;
using test_support::read_file;
using test_support::TempHome;
using test_support::write_file;

// A perch with every marker, an inbox and a spool, as a running agent leaves it.
fs::path make_full_perch(const fs::path& murlery, const std::string& id,
                         const std::optional<std::string>& info) {
  // The true asks for the ready marker, which is why the list below leaves it out.
  const auto perch = make_perch(murlery, id, true, info);
  // The two inbox files differ on purpose: clearing a perch takes a.msg and leaves b.txt.
  for (const char* name :
       {".idle-ready", ".has-messages", "poison", "spool.db", "inbox/a.msg", "inbox/b.txt"}) {
    write_file(perch / name, "");
  }
  return perch;
}

// The lookup table is empty, so the home passed in is itself an error. Getting MissingArgument
// back shows that the arguments are checked before the home is.
TEST(StopTest, WithoutIdOrAllIsAnErrorThatNeedsNoHome) {
  // Not even a home that the environment cannot name stops the call.
  const auto unnamed =
      stop_result(Home::from_environment(test_support::table_lookup({})), std::nullopt, false);
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().kind, OpError::Kind::MissingArgument);
}

TEST(StopTest, WithoutIdOrAllIsAnErrorThatTouchesNothing) {
  // The fixture only names this home and does not create it, so the last check would catch a stop
  // that made the directory before refusing.
  TempHome home("kiv");
  const auto result = stop_result(home.kiv_home(), std::nullopt, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, OpError::Kind::MissingArgument);
  EXPECT_EQ(result.error().message, "stop requires an ID or --all");
  EXPECT_FALSE(present(home.home()));
}

// One row for each way a stop can finish; the child and perch are built anew for every row.
struct FinalStepCase {
  const char* name;
  std::optional<std::string> state;  // none: no info.json
  // True means the directory survives with its markers cleared, false that the whole directory is
  // gone.
  bool perch_kept;
};

TEST(StopTest, StopOneEndsTheProcessThenRemovesOrClearsByState) {
  const FinalStepCase cases[] = {
      {"listener", "listener", true},
      {"tessel", "tessel", true},
      {"working", "working", false},
      {"no record", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    ChildProcess agent;
    // The record must carry the pid of this round's child, since that is the only tie between the
    // perch and a process.
    const std::optional<std::string> info =
        c.state ? std::optional(info_record(*c.state, agent.pid())) : std::nullopt;
    const auto perch = make_full_perch(home.murlery(), "agent", info);

    const auto result = stop_result(home.kiv_home(), std::string("agent"), false);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->stopped, std::vector<std::string>{"agent"});
    EXPECT_EQ(result->mode, StopMode::Single);
    // Without a record stop has no pid to act on, so there is no forced end to wait for.
    if (c.state) {
      EXPECT_TRUE(agent.wait_for_forced_end());
    }

    EXPECT_EQ(present(perch), c.perch_kept);
    if (c.perch_kept) {
      // Signals and unread messages go, so that the next agent on this perch does not start from
      // stale ones.
      for (const char* gone : {"ready", "poison", ".idle-ready", ".has-messages", "inbox/a.msg"}) {
        EXPECT_FALSE(present(perch / gone)) << gone;
      }
      // The record, the spool and inbox files other than messages outlive the stop.
      for (const char* kept : {"info.json", "spool.db", "inbox/b.txt"}) {
        EXPECT_TRUE(present(perch / kept)) << kept;
      }
    }
  }
}

// A pid written as a JSON string, such as "4321" with its quotes, is not taken as a process to
// end. The perch is still cleared as a listener's.
TEST(StopTest, StopOneLeavesAProcessNamedByATextPidAlone) {
  TempHome home;
  ChildProcess agent;
  const std::string text_pid = "\"" + std::to_string(agent.pid()) + "\"";
  const auto perch = make_perch(home.murlery(), "agent", true, info_record("listener", text_pid));
  ASSERT_TRUE(stop_result(home.kiv_home(), std::string("agent"), false));
  EXPECT_TRUE(process_alive(agent.pid()));
  EXPECT_TRUE(present(perch / "info.json"));
  EXPECT_FALSE(present(perch / "ready"));
}

// A listener of this project that no longer holds its lock is gone; the pid
// its record still names may have been given to anyone since.
TEST(StopTest, OnlyAListenerThatHoldsItsLockIsSignalled) {
  struct Case {
    const char* name;
    bool all;
    // Whether the listen lock stays taken during the stop, and so also whether the child is
    // expected to be ended by force.
    bool held;
  };
  const Case cases[] = {
      {"stop one, lock free", false, false},
      {"stop all, lock free", true, false},
      {"stop one, lock held", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    // The short life bounds the wait in the lock-free cases, where nobody ends the child.
    ChildProcess agent(1);
    const Perch perch(make_perch(
        home.murlery(), "alice", true,
        listener_info_json({"alice", "s", agent.pid(), "x", std::nullopt, std::nullopt})));
    // Declared outside the block so that a held lock lasts through the stop. When it is not moved
    // here, the lock is released at the closing brace, leaving the lock file present but free.
    std::optional<FileLock> holder;
    {
      auto lock = FileLock::take(perch.listen_lock_file());
      ASSERT_TRUE(lock);
      if (c.held)
        holder.emplace(std::move(*lock));
    }
    ASSERT_TRUE(stop_result(home.kiv_home(),
                            c.all ? std::nullopt : std::optional<std::string>("alice"), c.all));
    // Left alone, the child ends by itself within its second.
    EXPECT_EQ(agent.wait_for_forced_end(), c.held);
    // The marker goes in all three cases: clearing the perch does not depend on the process having
    // been signalled.
    EXPECT_FALSE(present(perch.ready_file()));
  }
}

TEST(StopTest, StopOneWithoutPerchCreatesNothingAndDropsItsCacheLines) {
  TempHome home;
  fs::create_directories(home.murlery());
  // Each line is a key, a tab and an id. The first must match ghost despite its carriage return,
  // and the third must not match although myghost ends in the same letters. The missing final
  // newline is added when the file is rewritten.
  write_file(home.murlery() / ".session-cache", "k1\tghost\r\nk2\tother\nk3\tmyghost");

  const auto result = stop_result(home.kiv_home(), std::string("ghost"), false);
  ASSERT_TRUE(result);
  // An id without a perch still counts as stopped, so stopping twice is no error.
  EXPECT_EQ(result->stopped, std::vector<std::string>{"ghost"});
  EXPECT_EQ(read_file(home.murlery() / ".session-cache"), "k2\tother\nk3\tmyghost\n");
  // The one entry is the cache itself: no perch was made for ghost and no temporary file stayed
  // behind.
  std::vector<fs::path> entries(fs::directory_iterator(home.murlery()), {});
  EXPECT_EQ(entries.size(), 1u);
}

// Joined to the murlery's path, these ids would name the murlery itself or the directory above it,
// and removing such a perch would take everything with it.
TEST(StopTest, RejectedIdTouchesNothingOutsideTheMurlery) {
  TempHome home;
  fs::create_directories(home.murlery());
  write_file(home.home() / "keep", "");
  for (const char* id : {"..", ".", "a/../..", ""}) {
    SCOPED_TRACE(id);
    const auto result = stop_result(home.kiv_home(), std::string(id), false);
    ASSERT_TRUE(result);
    // The call succeeds and reports the id as given, although it acted on nothing.
    EXPECT_EQ(result->stopped, std::vector<std::string>{id});
    EXPECT_TRUE(present(home.home() / "keep"));
    EXPECT_TRUE(present(home.murlery()));
  }
}

TEST(StopTest, RemovingALinkedPerchRemovesTheLinkOnly) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kLinksMadeByTheTest);
  TempHome home;
  const fs::path elsewhere = home.root() / "elsewhere";
  write_file(elsewhere / "precious", "x");
  // What lies behind the link looks like a live listener's perch; nothing of
  // it is the home's to act on.
  ChildProcess outsider;
  // State and pid are chosen so that following the link would show: the outsider would be ended
  // and the ready marker cleared.
  write_file(elsewhere / "info.json", info_record("listener", outsider.pid()));
  write_file(elsewhere / "ready", "");
  fs::create_directories(home.murlery());
  fs::create_directory_symlink(elsewhere, home.murlery() / "one");
  fs::create_directory_symlink(elsewhere, home.murlery() / "two");

  ASSERT_TRUE(stop_result(home.kiv_home(), std::string("one"), false));
  EXPECT_FALSE(present(home.murlery() / "one"));
  EXPECT_TRUE(present(elsewhere / "precious"));
  // No poison was planted here, so finding one would mean that stop had written through the link.
  EXPECT_FALSE(present(elsewhere / "poison"));
  EXPECT_TRUE(present(elsewhere / "ready"));
  EXPECT_TRUE(process_alive(outsider.pid()));

  const auto all = stop_result(home.kiv_home(), std::nullopt, true);
  ASSERT_TRUE(all);
  // The first call already removed the link named one, so only two is left to find.
  EXPECT_EQ(all->stopped, std::vector<std::string>{"two"});
  EXPECT_FALSE(present(home.murlery() / "two"));
  EXPECT_TRUE(present(elsewhere / "precious"));
  EXPECT_TRUE(present(elsewhere / "ready"));
  EXPECT_TRUE(process_alive(outsider.pid()));
}

// A plain file whose name equals the id is not a perch, so it is neither removed nor changed.
TEST(StopTest, StopOneLeavesAFileNamedLikeTheAgent) {
  TempHome home;
  write_file(home.murlery() / ".registry", "registry");
  ASSERT_TRUE(stop_result(home.kiv_home(), std::string(".registry"), false));
  EXPECT_EQ(read_file(home.murlery() / ".registry"), "registry");
}

TEST(StopTest, StopAllEndsEveryAgentAndCleansEachPerchByState) {
  TempHome home;
  ChildProcess listener_agent;
  ChildProcess working_agent;
  const auto a =
      make_full_perch(home.murlery(), "a", info_record("listener", listener_agent.pid()));
  // No record, hence no process to end, yet the perch must still be reported and removed.
  const auto b = make_full_perch(home.murlery(), "b", std::nullopt);
  const auto c = make_full_perch(home.murlery(), "c", info_record("working", working_agent.pid()));
  // A plain file among the perches, which the sweep must neither list as stopped nor delete.
  write_file(home.murlery() / ".registry", "registry");
  write_file(home.murlery() / ".session-cache", "k1\ta\nk2\tb\n");

  // The id is ignored when all is asked for.
  const auto result = stop_result(home.kiv_home(), std::string("zz"), true);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->mode, StopMode::All);
  // Directory order is unspecified, so the ids are sorted before they are compared.
  auto stopped = result->stopped;
  std::ranges::sort(stopped);
  EXPECT_EQ(stopped, (std::vector<std::string>{"a", "b", "c"}));

  EXPECT_TRUE(listener_agent.wait_for_forced_end());
  EXPECT_TRUE(working_agent.wait_for_forced_end());
  EXPECT_TRUE(present(a / "info.json"));
  EXPECT_TRUE(present(a / "spool.db"));
  EXPECT_FALSE(present(a / "ready"));
  EXPECT_FALSE(present(a / "inbox/a.msg"));
  EXPECT_FALSE(present(b));
  EXPECT_FALSE(present(c));
  EXPECT_FALSE(present(home.murlery() / "zz"));
  EXPECT_EQ(read_file(home.murlery() / ".registry"), "registry");
  // With all agents stopped the cache file is deleted, not just emptied.
  EXPECT_FALSE(present(home.murlery() / ".session-cache"));
}

TEST(StopTest, StopAllReadsTheRecordsAgainAfterItsPause) {
  TempHome home;
  ChildProcess first;
  // Given ten seconds so that it is still running when stop comes to it after the pause; otherwise
  // it could end by itself and never be forced.
  ChildProcess second(10);
  const auto perch = make_perch(home.murlery(), "a", false, info_record("listener", first.pid()));
  // The agent, ended by the first pass, comes back under a new pid while
  // stop pauses; the record is replaced whole, as an agent would.
  std::thread agent([&] {
    // Waiting for the first child to exit puts the new record after the first pass. Only a second
    // reading of info.json can then find the second pid.
    first.wait_until_exited();
    write_file(perch / "info.json.new", info_record("listener", second.pid()));
    fs::rename(perch / "info.json.new", perch / "info.json");
  });
  const auto result = stop_result(home.kiv_home(), std::nullopt, true);
  // Joined before the assertion: ASSERT_TRUE returns on failure, and destroying a thread that is
  // still joinable ends the whole test program.
  agent.join();
  ASSERT_TRUE(result);
  EXPECT_TRUE(second.wait_for_forced_end());
}

TEST(StopTest, AnIdThatIsNotUtf8IsRefusedBeforeAnythingIsDone) {
  TempHome home;
  ChildProcess agent;
  // The byte FF occurs nowhere in valid UTF-8.
  const std::string id = "agent\xFF";
  // For a working agent a stop would end the child and remove the perch, so any step taken before
  // the refusal would show below.
  const auto perch = make_full_perch(home.murlery(), id, info_record("working", agent.pid()));
  const std::string cache = "k\t" + id + "\n";
  write_file(home.murlery() / ".session-cache", cache);

  const auto result = stop_result(home.kiv_home(), id, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, OpError::Kind::InvalidInput);
  EXPECT_NE(result.error().message.find("UTF-8"), std::string::npos) << result.error();
  // The agent runs on, its perch and its cache line untouched.
  EXPECT_FALSE(agent.has_ended());
  EXPECT_TRUE(present(perch / "ready"));
  EXPECT_TRUE(present(perch / "inbox/a.msg"));
  EXPECT_EQ(read_file(home.murlery() / ".session-cache"), cache);
}

// Having nothing to stop is a success with an empty list, not an error.
TEST(StopTest, StopAllOnAnEmptyMurleryStopsNothing) {
  TempHome home;
  const auto result = stop_result(home.kiv_home(), std::nullopt, true);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->stopped.empty());
  EXPECT_EQ(result->mode, StopMode::All);
}

}  // namespace
}  // namespace kiv
