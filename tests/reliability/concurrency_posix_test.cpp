// Many processes on one kiv home: concurrent senders beside list and doctor
// loops, and a writer killed at random moments. The spool must stay a sound
// database that holds every message that was reported stored, exactly once.
// POSIX only: windows_gaps.h, kProcessGroups.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "reliability/spawn.h"
#include "storage/spool.h"
#include "support/child_process.h"
#include "support/ops_fixture.h"
#include "support/registry_rows.h"
#include "support/run_process.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::column_texts;
using test_support::RunResult;
using test_support::TempHome;

constexpr int kWriters = 8;
constexpr int kMessagesPerWriter = 250;
constexpr int kKills = 50;

// These tests make thousands of small SQLite commits from many processes.
// On a disk each commit waits for its fsync, which says nothing about what
// they examine (locking between processes, and a killed process loses
// nothing of the page cache), so the home goes to memory-backed /dev/shm
// when there is one. A TMPDIR set by the caller is kept, to run them on disk.
//
// The writers are processes of the driver, which finds the home through the
// environment it inherits, so KIV_HOME names this home while it lives.
class MemoryBackedHome {
 public:
  MemoryBackedHome()
      : tmpdir_(memory_backed_tmpdir()), home_(), kiv_home_("KIV_HOME", home_.home().string()) {}
  const TempHome& operator*() const { return home_; }
  const TempHome* operator->() const { return &home_; }

 private:
  static std::unique_ptr<test_support::ScopedEnv> memory_backed_tmpdir() {
    std::error_code ec;
    if (std::getenv("TMPDIR") != nullptr || !fs::is_directory("/dev/shm", ec))
      return nullptr;
    return std::make_unique<test_support::ScopedEnv>("TMPDIR", "/dev/shm");
  }

  std::unique_ptr<test_support::ScopedEnv> tmpdir_;
  TempHome home_;
  test_support::ScopedEnv kiv_home_;
};

std::int64_t row_count(const fs::path& spool) {
  return std::stoll(column_texts(spool, "SELECT COUNT(*) FROM messages").at(0));
}

void expect_sound(const fs::path& spool) {
  EXPECT_EQ(column_texts(spool, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

RunResult run_driver(const std::vector<std::string>& args) {
  std::vector<std::string> argv{RELIABILITY_DRIVER};
  argv.insert(argv.end(), args.begin(), args.end());
  return test_support::run_process(argv, {.timeout = std::chrono::minutes(3)});
}

TEST(ReliabilityConcurrency, ManyWritersBesideListAndDoctorLoseNothing) {
  MemoryBackedHome home;
  // Offline with a record, so list counts its spool while the senders write.
  const fs::path perch =
      test_support::make_perch(home->murlery(), "busy-agent", false,
                               test_support::info_record("listener", test_support::dead_pid()));
  const fs::path stop_file = home->root() / "stop-browsing";

  std::vector<std::future<RunResult>> browsers;
  for (const char* what : {"list", "doctor"}) {
    browsers.push_back(std::async(std::launch::async, [=] {
      return run_driver({"browse", what, stop_file.string()});
    }));
  }
  std::vector<std::future<RunResult>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::async(std::launch::async, [=] {
      return run_driver(
          {"send", "busy-agent", std::to_string(kMessagesPerWriter), "w" + std::to_string(w)});
    }));
  }
  for (auto& writer : writers) {
    const RunResult result = writer.get();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "sent " + std::to_string(kMessagesPerWriter) + "\n");
    EXPECT_EQ(result.err, "");
  }
  test_support::write_file(stop_file, "");
  for (auto& browser : browsers) {
    const RunResult result = browser.get();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("rounds ")) << result.out;
    EXPECT_NE(result.out, "rounds 0\n");
  }

  const fs::path spool = perch / "spool.db";
  expect_sound(spool);
  const auto bodies = column_texts(spool, "SELECT body FROM messages");
  std::multiset<std::string> expected;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kMessagesPerWriter; ++i)
      expected.insert("w" + std::to_string(w) + "-" + std::to_string(i));
  }
  EXPECT_EQ(std::multiset<std::string>(bodies.begin(), bodies.end()), expected);
  EXPECT_EQ(column_texts(spool,
                         "SELECT COUNT(*) FROM messages WHERE from_id <> "
                         "substr(body, 1, instr(body, '-') - 1)"),
            std::vector<std::string>{"0"});
  std::cout << "[ figures  ] many writers: " << kWriters * kMessagesPerWriter << " sent, "
            << static_cast<long>(expected.size()) - static_cast<long>(bodies.size()) << " lost\n";
}

TEST(ReliabilityConcurrency, WriterKilledAtRandomMomentsLeavesASoundSpool) {
  MemoryBackedHome home;
  const fs::path spool = home->murlery() / "killed-agent" / "spool.db";
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Most kills land after some enqueues, a few during start-up and the
  // spool's creation; the extra delay moves the kill through one enqueue.
  std::uniform_int_distribution<std::size_t> acks_before_kill(0, 30);
  std::uniform_int_distribution<int> extra_delay_us(0, 3000);

  std::int64_t rows = 0;
  int kills_landed = 0;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test_support::SpawnedProcess writer(
        {RELIABILITY_DRIVER, "enqueue", "killed-agent", std::to_string(round), "1000000"});
    writer.read_lines(acks_before_kill(random), std::chrono::seconds(20));
    std::this_thread::sleep_for(std::chrono::microseconds(extra_delay_us(random)));
    writer.kill(SIGKILL);
    const int status = writer.wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer ended by itself, status " << status;
    ++kills_landed;
    const auto acked =
        static_cast<std::int64_t>(writer.read_lines(SIZE_MAX, std::chrono::seconds(5)));

    // Before its first enqueue finishes, a killed writer may leave no file.
    if (!fs::exists(spool)) {
      ASSERT_EQ(acked, 0);
      continue;
    }
    expect_sound(spool);
    const std::int64_t now = row_count(spool);
    EXPECT_GE(now - rows, acked);
    EXPECT_LE(now - rows, acked + 1);
    const std::string prefix = "r" + std::to_string(round) + "-";
    const auto bodies = column_texts(
        spool, "SELECT body FROM messages WHERE body GLOB '" + prefix + "*' ORDER BY id");
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(bodies.size()); ++i)
      EXPECT_EQ(bodies[static_cast<std::size_t>(i)], prefix + std::to_string(i));
    rows = now;
  }
  EXPECT_EQ(kills_landed, kKills);
  // The core itself still works on the spool after every one of those kills.
  const auto pending =
      spool_pending_count(Perch(home->murlery() / "killed-agent"), MissingPerch::Refuse);
  ASSERT_TRUE(pending) << pending.error().to_string();
  EXPECT_EQ(*pending, rows);
  std::cout << "[ figures  ] killed writer: " << kills_landed << " kills survived, " << rows
            << " rows\n";
}

}  // namespace
}  // namespace kiv
