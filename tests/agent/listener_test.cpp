// The listener as murl listen runs it, in this process, with a line writer
// of the test's own: how it ends when a thread meets a fatal stop, and whom
// it takes for a running agent.
#include "agent/listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "home/fatal_error.h"
#include "home/listener_info.h"
#include "os/file_lock.h"
#include "storage/registry.h"
#include "support/child_process.h"
#include "support/loopback_listener.h"
#include "support/registry_rows.h"
#include "support/temp_home.h"
#include "wire/delivery.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::LoopbackListener;
using test_support::TempHome;
using test_support::write_file;

// Keeps what the listener says; with `stop_at_message`, a message line is a
// fatal stop instead, thrown on whichever thread prints it.
class TestWriter final : public LineWriter {
 public:
  explicit TestWriter(bool stop_at_message) : stop_at_message_(stop_at_message) {}

  int write_message(std::string_view line) override {
    if (stop_at_message_)
      throw FatalError("cannot go on", "a stop thrown while printing");
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
    return 0;
  }
  void write_notice(std::string_view text) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(text);
  }
  void write_announcement(std::string_view text) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(text);
    announced_ = true;
  }

  bool announced() const {
    std::lock_guard lock(mutex_);
    return announced_;
  }
  std::string said() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& line : lines_)
      all += line + "\n";
    return all;
  }

 private:
  const bool stop_at_message_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  bool announced_ = false;
};

class ListenerTest : public ::testing::Test {
 protected:
  ListenerTest() { options_.perch_poll = 20ms; }

  ~ListenerTest() override {
    // A test that failed half-way still ends its listener.
    if (run_.valid()) {
      write_file(perch_.poison_file(), "");
      run_.wait();
    }
  }

  // Runs alice's listener on a thread of its own; true once it announced
  // itself (within a bounded wait).
  bool start(TestWriter& writer) {
    sink_.emplace(writer, OutputForm::Human);
    run_ = std::async(std::launch::async,
                      [this] { return run_listener(home_.kiv_home(), "alice", options_, *sink_); });
    for (int i = 0; i < 1000; ++i) {
      if (writer.announced())
        return true;
      if (run_.wait_for(10ms) == std::future_status::ready)
        return false;
    }
    return false;
  }

  // Asks the listener to stop (if it still runs) and gives its result.
  std::expected<void, AgentError> stop() {
    write_file(perch_.poison_file(), "");
    return run_.get();
  }

  TempHome home_;
  Murlery murlery_ = home_.kiv_home().murlery();
  Perch perch_ = murlery_.perch("alice").value();
  ListenOptions options_;
  std::optional<MessageSink> sink_;
  std::future<std::expected<void, AgentError>> run_;
};

TEST_F(ListenerTest, AFatalStopOnThePrintingThreadEndsItWithTheCleanUpOfAStop) {
  TestWriter writer(true);
  ASSERT_TRUE(start(writer)) << writer.said();
  ASSERT_TRUE(fs::exists(perch_.ready_file()));
  ASSERT_TRUE(registry_lookup(murlery_, "alice").has_value());

  // The frame is journaled on the network thread and printed on the
  // printing thread, where printing it throws.
  EXPECT_TRUE(deliver_direct(murlery_, "alice", "bob", "hello").delivered());
  ASSERT_EQ(run_.wait_for(10s), std::future_status::ready) << writer.said();
  EXPECT_THROW(run_.get(), FatalError);
  EXPECT_FALSE(fs::exists(perch_.ready_file()));
  EXPECT_FALSE(registry_lookup(murlery_, "alice").has_value());
  EXPECT_EQ(probe_file_lock(perch_.listen_lock_file()), LockProbe::NotHeld);
}

// alice's earlier listener was killed: its record, ready marker, lock file
// and registry row stayed, its pid now names another process, and someone
// else answers at its old port. Nothing of that is a running agent.
TEST_F(ListenerTest, TheLeftoversOfAKilledListenerWithAReusedPidDoNotRefuseIt) {
  ChildProcess reused;
  LoopbackListener stranger(LoopbackListener::Mode::CloseAtOnce);
  stranger.serve();
  fs::create_directories(perch_.dir());
  write_file(perch_.info_file(),
             listener_info_json({"alice", "s", reused.pid(), "x", std::nullopt, std::nullopt}));
  write_file(perch_.ready_file(), "");
  {
    auto lock = FileLock::take(perch_.listen_lock_file());
    ASSERT_TRUE(lock);
  }
  test_support::add_agent(murlery_, "alice", stranger.address(), std::int64_t{reused.pid()});

  TestWriter writer(false);
  const bool started = start(writer);
  if (!started) {
    const auto result = stop();
    FAIL() << (result ? std::string("stopped") : result.error().message) << "\n" << writer.said();
  }
  EXPECT_EQ(registry_lookup(murlery_, "alice")->pid, test_support::own_pid());
  EXPECT_TRUE(stop()) << writer.said();
  (void)stranger.finish();
}

}  // namespace
}  // namespace kiv
