// The network side of an agent on loopback, in this process: frames from
// many connections at once, hostile connections dropped while good ones go
// on, the cap on open connections, the answers of the acknowledged form,
// the byte budget, and the grace when it closes. The journal here prints
// each frame it is given, so what was journaled is what the output shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "agent/frame_server.h"
#include "agent/message_sink.h"
#include "os/server_socket.h"
#include "support/captured_stream.h"
#include "support/loopback_socket.h"
#include "support/windows_gaps.h"
#include "wire/ack_frame.h"
#include "wire/frame.h"

namespace kiv {
namespace {

namespace windows_gaps = test_support::windows_gaps;

using namespace std::chrono_literals;
using test_support::CapturedStream;
namespace loopback = test_support::loopback;

std::string length_bytes(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

// A raw client connection, so a test can send any bytes at any pace and see
// when the server closes.
class Client {
 public:
  explicit Client(std::uint16_t port) : socket_(loopback::connect_to_loopback(port)) {}
  ~Client() { close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return socket_ != loopback::kNoSocket; }
  void send(std::string_view bytes) { ASSERT_TRUE(loopback::send_bytes(socket_, bytes)); }
  // For a peer that may have been closed meanwhile: errors are ignored.
  void send_late(std::string_view bytes) { (void)loopback::send_bytes(socket_, bytes); }
  void close() {
    loopback::close_socket(socket_);
    socket_ = loopback::kNoSocket;
  }
  void reset() {
    loopback::reset_socket(socket_);
    socket_ = loopback::kNoSocket;
  }
  // True when the server closed the connection within `limit`.
  bool closed_by_server(std::chrono::milliseconds limit) {
    if (!loopback::readable(socket_, limit))
      return false;
    char byte;
    return loopback::receive(socket_, &byte, 1) <= 0;
  }

 private:
  loopback::Socket socket_;
};

class FrameServerTest : public ::testing::Test {
 protected:
  void start(ServerLimits limits) {
    auto listener = ServerSocket::listen(*parse_socket_address("127.0.0.1:0"));
    ASSERT_TRUE(listener);
    port_ = listener->local_address().value().port;
    thread_ = std::thread([this, limits, l = std::move(*listener)]() mutable {
      served_ = serve_frames(
                    std::move(l), limits, sink_,
                    [this] {
                      const bool closing = closing_.load();
                      closing_seen_ = closing_seen_ || closing;
                      return closing;
                    },
                    "alice", journal_)
                    .has_value();
    });
  }
  void stop() {
    closing_ = true;
    if (thread_.joinable())
      thread_.join();
  }
  void TearDown() override { stop(); }

  static std::string frame(std::string_view from, std::string_view body) {
    return *build_frame(from, body);
  }

  CapturedStream out_;
  CapturedStream notes_;
  MessageSink sink_{out_.file(), notes_.file(), OutputForm::Human};
  // While set, commits fail as a busy spool's would.
  std::atomic<bool> journal_busy_{false};
  std::atomic<int> commits_{0};
  FrameJournal journal_ = [this](std::span<const IncomingFrame> frames) {
    if (journal_busy_)
      return false;
    ++commits_;
    for (const auto& f : frames)
      sink_.deliver({f.from, f.body, Via::Direct, std::nullopt, std::nullopt, 0});
    return true;
  };
  std::uint16_t port_ = 0;
  std::atomic<bool> closing_{false};
  std::atomic<bool> closing_seen_{false};
  bool served_ = false;
  std::thread thread_;
};

TEST_F(FrameServerTest, ConnectionsInterleavedByteByByteAllArrive) {
  start({});
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<std::string> frames;
  for (int i = 0; i < 20; ++i) {
    clients.push_back(std::make_unique<Client>(port_));
    ASSERT_TRUE(clients.back()->connected());
    frames.push_back(frame(i % 2 ? "bob" : "", "message " + std::to_string(i) + "\nline"));
  }
  // One byte to each in turn: every frame is under way at once.
  for (std::size_t at = 0; at < frames[10].size(); ++at) {
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (at < frames[i].size())
        clients[i]->send(frames[i].substr(at, 1));
    }
  }
  for (std::size_t i = 0; i < clients.size(); ++i)
    clients[i]->send(frames[i].substr(std::min(frames[i].size(), frames[10].size())));
  // A connection that says nothing is a probe, not a drop.
  Client(port_).close();
  ASSERT_TRUE(out_.wait_for_lines(20, 10s)) << out_.text();
  const auto text = out_.text();
  for (int i = 0; i < 20; ++i) {
    const std::string line =
        std::string(i % 2 ? "bob" : "(anonymous)") + ": message " + std::to_string(i) + "\\nline\n";
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  stop();
  EXPECT_TRUE(served_);
  EXPECT_EQ(notes_.text(), "");
}

TEST_F(FrameServerTest, HostileConnectionsAreDroppedWhileAGoodOneGoesThrough) {
  start({.max_bytes = 1024, .frame_deadline = 30s});
  Client stalled(port_);
  stalled.send(length_bytes(100).substr(0, 2));
  Client trickle(port_);
  trickle.send(length_bytes(100) + "slow");

  // Judged by its first bytes: no acknowledged header, so its length is
  // all that counts.
  Client oversized(port_);
  oversized.send(length_bytes(1025) + "plain");
  EXPECT_TRUE(oversized.closed_by_server(5s));  // at once: nowhere near the deadline

  {
    Client truncated(port_);
    truncated.send(length_bytes(50) + "only this");
  }
  Client not_utf8(port_);
  not_utf8.send(length_bytes(4) + "a\xff" + "b\n");

  // With all of these open or just dropped, a good frame is not held up.
  Client good(port_);
  good.send(frame("bob", "made it"));
  ASSERT_TRUE(out_.wait_for_lines(1, 5s));
  EXPECT_EQ(out_.text(), "bob: made it\n");
  ASSERT_TRUE(notes_.wait_for_lines(3, 5s)) << notes_.text();
  const auto notes = notes_.text();
  EXPECT_NE(notes.find("frame of 1025 bytes is above the limit of 1024"), std::string::npos)
      << notes;
  EXPECT_NE(notes.find("truncated frame: the connection closed after 9 of 50 payload bytes"),
            std::string::npos)
      << notes;
  EXPECT_NE(notes.find("payload of 4 bytes is not UTF-8"), std::string::npos) << notes;
  EXPECT_EQ(notes.find("murl: dropped a frame from 127.0.0.1:"), 0u) << notes;
  EXPECT_FALSE(stalled.closed_by_server(0ms));
  EXPECT_FALSE(trickle.closed_by_server(0ms));
}

TEST_F(FrameServerTest, AFrameNotWholeByTheDeadlineIsDropped) {
  start({.frame_deadline = 300ms});
  Client stalled(port_);
  stalled.send(length_bytes(100).substr(0, 3));
  Client trickle(port_);
  trickle.send(length_bytes(100) + "slow");
  // Still sending, but late: the deadline is for the whole frame.
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(100ms);
    trickle.send_late("x");
  }
  EXPECT_TRUE(stalled.closed_by_server(5s));
  EXPECT_TRUE(trickle.closed_by_server(5s));
  ASSERT_TRUE(notes_.wait_for_lines(2, 5s));
  const auto notes = notes_.text();
  EXPECT_NE(notes.find("frame not whole within 300 ms: 3 of the 4 length bytes"), std::string::npos)
      << notes;
  EXPECT_NE(notes.find("frame not whole within 300 ms: "), notes.rfind("frame not whole"));
  EXPECT_EQ(out_.text(), "");
}

TEST_F(FrameServerTest, AConnectionThatSendsNothingGetsAShortTime) {
  start({.first_bytes = 200ms});
  Client silent(port_);
  Client sending(port_);
  sending.send(length_bytes(100).substr(0, 1));
  EXPECT_TRUE(silent.closed_by_server(5s));
  ASSERT_TRUE(notes_.wait_for_lines(1, 5s));
  EXPECT_NE(notes_.text().find("sent nothing within 200 ms"), std::string::npos) << notes_.text();
  // One that has begun has the whole frame deadline.
  EXPECT_FALSE(sending.closed_by_server(0ms));
}

TEST_F(FrameServerTest, ConnectionsBeyondTheCapWaitUntilOneCloses) {
  start({.max_connections = 2});
  Client first(port_);
  first.send(length_bytes(100).substr(0, 2));
  Client second(port_);
  second.send(length_bytes(100).substr(0, 2));
  // The system takes the third connection into its backlog; the server must
  // leave it there while two are open.
  Client third(port_);
  ASSERT_TRUE(third.connected());
  third.send(frame("carol", "third in line"));
  EXPECT_FALSE(out_.wait_for_lines(1, 500ms)) << out_.text() << notes_.text();
  first.reset();
  ASSERT_TRUE(out_.wait_for_lines(1, 10s));
  EXPECT_EQ(out_.text(), "carol: third in line\n");
  EXPECT_FALSE(second.closed_by_server(0ms));
}

TEST_F(FrameServerTest, AProbeThatResetsWithoutAByteSaysNothing) {
  start({});
  Client probe(port_);
  ASSERT_TRUE(probe.connected());
  // Connected after the probe, so the server has accepted the probe by the
  // time this frame is printed.
  Client good(port_);
  good.send(frame("bob", "after the probe"));
  ASSERT_TRUE(out_.wait_for_lines(1, 10s));
  probe.reset();
  Client later(port_);
  later.send(frame("bob", "after the reset"));
  ASSERT_TRUE(out_.wait_for_lines(2, 10s));
  // Stopping waits for every open connection, the reset one included.
  stop();
  EXPECT_TRUE(served_);
  EXPECT_EQ(notes_.text(), "");
}

TEST_F(FrameServerTest, AfterTheGraceTheListenerIsClosedWhileAFrameUnderWayFinishes) {
  // No grace: the listener closes as soon as closing is seen. No limit that
  // a test could reach: the server ends when the open frame is whole.
  start({.closing_grace = 0ms, .closing_limit = 1h});
  Client under_way(port_);
  const auto whole = frame("bob", "last words");
  under_way.send(whole.substr(0, 6));
  // Accepted after the frame under way, so that one is open by the time
  // this one is printed.
  Client before(port_);
  before.send(frame("ann", "before closing"));
  ASSERT_TRUE(out_.wait_for_lines(1, 10s));
  closing_ = true;
  bool refused = false;
  for (int attempt = 0; attempt < 500 && !refused; ++attempt) {
    refused = !Client(port_).connected();
    if (!refused)
      std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(refused);
  under_way.send(whole.substr(6));
  stop();
  EXPECT_EQ(out_.text(), "ann: before closing\nbob: last words\n");
  EXPECT_TRUE(served_);
}

TEST_F(FrameServerTest, AConnectionMadeDuringTheGraceIsServed) {
  start({.closing_grace = 2s, .closing_limit = 0ms});
  closing_ = true;
  for (int i = 0; i < 1000 && !closing_seen_; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(closing_seen_);
  Client during(port_);
  EXPECT_TRUE(during.connected());
  during.send(frame("bob", "in the grace"));
  EXPECT_TRUE(out_.wait_for_lines(1, 10s));
  stop();
  EXPECT_EQ(out_.text(), "bob: in the grace\n");
}

// The acknowledged form: one byte after the commit, or a refusal.
TEST_F(FrameServerTest, AcknowledgedFramesAreAnsweredAfterTheirCommit) {
  start({.max_bytes = 1024});
  const auto id = new_message_id();
  struct Case {
    const char* what;
    std::string frame;
    bool busy;
    char answer;
  };
  const Case cases[] = {
      {"accepted", *build_ack_frame(id, "alice", "bob", "taken"), false, 'A'},
      {"another target", *build_ack_frame(id, "carol", "bob", "not hers"), false, 'N'},
      {"too large by its length, unread", length_bytes(1024 + 65536 + 1) + "__MURL_ACK__:1", false,
       'L'},
      {"a body above the limit", *build_ack_frame(id, "alice", "bob", std::string(1025, 'x')),
       false, 'L'},
      {"a body at the limit, its header beyond it",
       *build_ack_frame(id, "alice", "bob", std::string(1024, 'y')), false, 'A'},
      {"journal busy", *build_ack_frame(id, "alice", "bob", "later"), true, 'B'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    journal_busy_ = c.busy;
    auto socket = loopback::connect_to_loopback(port_);
    ASSERT_TRUE(loopback::send_bytes(socket, c.frame));
    ASSERT_TRUE(loopback::readable(socket, 10s));
    char byte = 0;
    EXPECT_EQ(loopback::receive(socket, &byte, 1), 1);
    EXPECT_EQ(byte, c.answer);
    loopback::close_socket(socket);
  }
  journal_busy_ = false;
  stop();
  EXPECT_EQ(out_.text(), "bob: taken\nbob: " + std::string(1024, 'y') + "\n");
}

TEST_F(FrameServerTest, APlainFrameWhoseCommitFailedIsCommittedLater) {
  start({});
  journal_busy_ = true;
  Client plain(port_);
  plain.send(frame("bob", "kept"));
  // Closed without an answer: the plain form has none.
  EXPECT_TRUE(plain.closed_by_server(10s));
  EXPECT_FALSE(out_.wait_for_lines(1, 300ms));
  journal_busy_ = false;
  ASSERT_TRUE(out_.wait_for_lines(1, 10s));
  EXPECT_EQ(out_.text(), "bob: kept\n");
}

TEST_F(FrameServerTest, FramesThatArriveTogetherShareOneCommit) {
  // Held busy while they all arrive, then all go in the next commit.
  start({});
  journal_busy_ = true;
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<Client>(port_));
    clients.back()->send(frame("bob", std::to_string(i)));
  }
  for (auto& c : clients)
    EXPECT_TRUE(c->closed_by_server(10s));
  journal_busy_ = false;
  ASSERT_TRUE(out_.wait_for_lines(5, 10s));
  EXPECT_EQ(commits_, 1);
}

TEST_F(FrameServerTest, AnIdleConnectionMakesRoomWhenTheTableIsFull) {
  start({.max_connections = 2});
  Client idle(port_);
  Client busy(port_);
  busy.send(length_bytes(100).substr(0, 2));
  Client next(port_);
  next.send(frame("carol", "not held up"));
  ASSERT_TRUE(out_.wait_for_lines(1, 10s));
  EXPECT_TRUE(idle.closed_by_server(5s));
  EXPECT_FALSE(busy.closed_by_server(0ms));
}

TEST_F(FrameServerTest, AStopTakesTheBacklogBehindAFullTable) {
  start({.max_connections = 3, .closing_grace = 0ms, .closing_limit = 5s});
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 3; ++i)
    idle.push_back(std::make_unique<Client>(port_));
  // Let the server take the idle ones, so the rest wait in the backlog.
  std::this_thread::sleep_for(300ms);
  std::vector<std::unique_ptr<Client>> waiting;
  for (int i = 0; i < 10; ++i) {
    waiting.push_back(std::make_unique<Client>(port_));
    waiting.back()->send(frame("bob", std::to_string(i)));
  }
  closing_ = true;
  stop();
  EXPECT_EQ(std::ranges::count(out_.text(), '\n'), 10) << out_.text();
}

TEST_F(FrameServerTest, FramesUnderWayShareOneByteBudget) {
  // Room for one of the two large frames at a time: the second, though
  // sent whole first, waits unread until the first is in, and is not
  // dropped for it; a short message waits for neither.
  // The budget is at least the largest frame: 160 KiB and 64 KiB of header.
  start({.max_bytes = 160 << 10, .frame_deadline = 5s, .partial_budget = 0});
  const std::string first = frame("", std::string(150 << 10, 'a'));
  const std::string second = frame("", std::string(100 << 10, 'b'));
  Client a(port_);
  a.send(first.substr(0, 10));
  std::this_thread::sleep_for(100ms);
  Client b(port_);
  b.send(second);
  std::this_thread::sleep_for(100ms);
  Client c(port_);
  c.send(frame("", "short"));
  ASSERT_TRUE(out_.wait_for_lines(1, 10s));
  a.send(first.substr(10));
  ASSERT_TRUE(out_.wait_for_lines(3, 10s)) << notes_.text();
  std::string order;
  for (std::size_t at = 0; at != std::string::npos; at = out_.text().find('\n', at + 1)) {
    const auto line = out_.text().substr(at == 0 ? 0 : at + 1, 14);
    if (line.size() == 14)
      order += line.back();
  }
  EXPECT_EQ(order, "sab");
  EXPECT_EQ(notes_.text(), "");
}

TEST_F(FrameServerTest, EmptyFramesAreDroppedAndNoticesAreRateLimited) {
  start({});
  for (int i = 0; i < 60; ++i) {
    Client empty(port_);
    empty.send(length_bytes(0));
    EXPECT_TRUE(empty.closed_by_server(10s));
  }
  stop();
  EXPECT_EQ(out_.text(), "");
  const auto notes = notes_.text();
  EXPECT_NE(notes.find("empty frame"), std::string::npos) << notes;
  EXPECT_LT(std::ranges::count(notes, '\n'), 60) << notes;
  EXPECT_NE(notes.find("more notices about dropped input left out"), std::string::npos) << notes;
}

}  // namespace
}  // namespace kiv
