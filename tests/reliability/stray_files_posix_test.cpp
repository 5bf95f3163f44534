// Stray and hostile files at the names the core reads and writes: named
// pipes, links out of the home, devices without end. Every operation runs in
// a driver process with a bound on its time (and, where the build allows, on
// its address space), so a hang or a runaway read fails the case instead of
// the test run; nothing outside the home may change.
// POSIX only: windows_gaps.h, kNamedPipesInTheHome, kLinksMadeByTheTest.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/ops_fixture.h"
#include "support/run_process.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempHome;
using test_support::write_file;

constexpr auto kOperationsLimit = std::chrono::seconds(30);

// In place of whatever stood at `path`.
void make_fifo(const fs::path& path) {
  fs::create_directories(path.parent_path());
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

class StrayFiles : public testing::Test {
 public:
  void SetUp() override { lay_out(); }

  // The home as every case starts: the agent's perch with its record, the
  // status directory, a file outside the home.
  void lay_out() {
    write_file(outside_, "outside the home");
    // Offline (its pid is gone), so a send queues; a listener keeps its
    // perch through a stop, so the markers are cleared one by one.
    perch_ =
        test_support::make_perch(home_.murlery(), "agent", true,
                                 test_support::info_record("listener", test_support::dead_pid()));
    fs::create_directories(home_.home() / "status");
  }

  test_support::RunResult every_operation(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{RELIABILITY_DRIVER, "every-op", "agent"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return test_support::run_process(argv, {.env = home_.child_env(), .timeout = kOperationsLimit});
  }

  TempHome home_{"kiv"};
  fs::path outside_ = home_.root() / "outside.txt";
  fs::path perch_;
};

TEST_F(StrayFiles, NamedPipesAndLinksOutAtTheCoresNamesNeitherBlockNorLeak) {
  struct Case {
    const char* name;
    std::function<void(const StrayFiles&)> plant;
    const char* send = "queued";
  };
  const Case cases[] = {
      // No record to name a dead pid: online on its ready marker alone.
      {"named pipe at info.json", [](const StrayFiles& t) { make_fifo(t.perch_ / "info.json"); },
       "sent"},
      {"named pipe at a wrapper pid file",
       [](const StrayFiles& t) { make_fifo(t.home_.home() / "status" / ".tessel-wrapper-1.pid"); }},
      {"named pipe at the session cache",
       [](const StrayFiles& t) { make_fifo(t.home_.murlery() / ".session-cache"); }},
      {"named pipe at poison", [](const StrayFiles& t) { make_fifo(t.perch_ / "poison"); }},
      {"named pipe at .has-messages",
       [](const StrayFiles& t) { make_fifo(t.perch_ / ".has-messages"); }},
      {"poison links outside the home",
       [](const StrayFiles& t) { fs::create_symlink(t.outside_, t.perch_ / "poison"); }},
      {".has-messages links outside the home",
       [](const StrayFiles& t) { fs::create_symlink(t.outside_, t.perch_ / ".has-messages"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_.home());
    lay_out();
    c.plant(*this);
    const auto result = every_operation();
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with(std::string("send ") + c.send + "\n")) << result.out;
    EXPECT_EQ(read_file(outside_), "outside the home");
  }
}

TEST_F(StrayFiles, RecordsThatAreEndlessDevicesCostNoMemory) {
  // Read as files, each would grow without end; within the cap a runaway
  // read fails with std::bad_alloc, which the driver turns into exit 1.
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    const fs::path perch =
        test_support::make_perch(home_.murlery(), fs::path(device).filename(), true);
    fs::create_symlink(device, perch / "info.json");
  }
  fs::remove(perch_ / "info.json");
  fs::create_symlink("/dev/zero", perch_ / "info.json");

  const auto result = every_operation({"1024"});
  if (result.exit_code == 77)
    GTEST_SKIP() << "this build holds more address space than the cap (sanitizers)";
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // No record is readable: the three perches count as online for list on
  // their ready markers alone, with every filter that shows unknown states.
  EXPECT_TRUE(result.out.starts_with("send sent\nlist ")) << result.out;
}

}  // namespace
}  // namespace kiv
