// The listener as murl listen runs it, in this process, with a line writer
// of the test's own: how it ends when a thread meets a fatal stop, and whom
// it takes for a running agent.
#include "agent/listener.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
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
#include "storage/spool.h"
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

// Keeps what the listener says. A message line may instead be a fatal stop
// (thrown on whichever thread prints it), a write that fails as a full disk
// does, or one that blocks, as a pipe nobody reads does, until released.
class TestWriter final : public LineWriter {
 public:
  enum class Messages { Kept, FatalStop, Fail, BlockUntilReleased };

  explicit TestWriter(Messages messages) : messages_(messages) {}

  int write_message(std::string_view line) override {
    if (messages_ == Messages::FatalStop)
      throw FatalError("cannot go on", "a stop thrown while printing");
    if (messages_ == Messages::Fail)
      return ENOSPC;
    std::unique_lock lock(mutex_);
    if (messages_ == Messages::BlockUntilReleased)
      released_.wait(lock, [this] { return release_; });
    lines_.emplace_back(line);
    ++messages_written_;
    return 0;
  }
  void release() {
    std::lock_guard lock(mutex_);
    release_ = true;
    released_.notify_all();
  }
  std::size_t messages_written() const {
    std::lock_guard lock(mutex_);
    return messages_written_;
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
  const Messages messages_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  std::size_t messages_written_ = 0;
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
  TestWriter writer(TestWriter::Messages::FatalStop);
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

// The network never waits on the output: with nobody reading it, every
// acknowledged send is still taken (journaled) at once, a large one too,
// and all are printed once the reader comes back.
TEST_F(ListenerTest, AnOutputNobodyReadsHoldsUpNoSender) {
  TestWriter writer(TestWriter::Messages::BlockUntilReleased);
  ASSERT_TRUE(start(writer)) << writer.said();
  const std::string large(1 << 20, 'x');
  for (int i = 0; i < 20; ++i) {
    const auto body = i == 10 ? large : "message " + std::to_string(i);
    EXPECT_EQ(deliver_direct(murlery_, "alice", "bob", body).result, DirectResult::Accepted) << i;
  }
  writer.release();
  for (int i = 0; i < 1000 && writer.messages_written() < 20; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(writer.messages_written(), 20u);
  EXPECT_TRUE(stop());
  EXPECT_EQ(spool_pending_count(perch_, MissingPerch::Refuse).value_or(-1), 0);
}

// Output that fails stops the printing and then the listener, never the
// taking: what was accepted waits, unmarked, for the next reader.
TEST_F(ListenerTest, AFailingOutputLosesNothingThatWasAccepted) {
  TestWriter writer(TestWriter::Messages::Fail);
  ASSERT_TRUE(start(writer)) << writer.said();
  int accepted = 0;
  for (int i = 0; i < 5; ++i) {
    if (deliver_direct(murlery_, "alice", "bob", "m" + std::to_string(i)).result ==
        DirectResult::Accepted)
      ++accepted;
  }
  EXPECT_GE(accepted, 1);
  ASSERT_EQ(run_.wait_for(10s), std::future_status::ready) << writer.said();
  const auto result = run_.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, AgentError::Kind::Output);
  EXPECT_EQ(spool_pending_count(perch_, MissingPerch::Refuse).value_or(-1), accepted);
}

// A queued message above the listener's limit stays for a reader with a
// larger one; the listener says so once, not at every message it prints.
TEST_F(ListenerTest, AMessageAboveTheLimitIsNamedOnceAndLeftWaiting) {
  options_.limits.max_bytes = 10;
  fs::create_directories(perch_.dir());
  ASSERT_TRUE(spool_enqueue(perch_, "bob", "twenty bytes of text"));
  TestWriter writer(TestWriter::Messages::Kept);
  ASSERT_TRUE(start(writer)) << writer.said();
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(deliver_direct(murlery_, "alice", "bob", "short").delivered());
  for (int i = 0; i < 1000 && writer.messages_written() < 3; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(stop());
  const auto said = writer.said();
  const std::string notice = "1 message of 20 bytes left unread: raise --max-bytes";
  ASSERT_NE(said.find(notice), std::string::npos) << said;
  EXPECT_EQ(said.find(notice), said.rfind(notice)) << said;
  EXPECT_EQ(spool_pending_count(perch_, MissingPerch::Refuse).value_or(-1), 1);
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

  TestWriter writer(TestWriter::Messages::Kept);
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
