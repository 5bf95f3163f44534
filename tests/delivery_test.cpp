/*
 * Exercises direct delivery from the registry to the socket. A test adds a row with an address and
 * a pid, deliver_direct looks the id up, connects and sends one frame, and the loopback listener
 * reports what arrived. Where delivery fails, the tests look at what is left in the registry or at
 * what the listener saw. serve must come before the delivery and finish after it.
 */
#include "wire/delivery.h"

#include <gtest/gtest.h>

#include "home/home.h"
#include "support/child_process.h"
#include "support/huge_buffer.h"
#include "support/loopback_listener.h"
#include "support/registry_rows.h"
#include "support/temp_home.h"
#include "wire/frame.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::add_agent;
using test_support::agent_ids;
using test_support::LoopbackListener;
using test_support::TempHome;

// Built from a range, so the zero bytes of a length prefix are kept; a C string would end at the
// first.
std::string bytes(std::initializer_list<unsigned char> values) {
  return std::string(values.begin(), values.end());
}

class DeliverTest : public ::testing::Test {
 protected:
  TempHome home_;
  Murlery murlery_ = home_.kiv_home().murlery();
};

TEST_F(DeliverTest, FramesReachTheListenerByteForByte) {
  struct Case {
    std::string from, body, wire;
  };
  // The first four bytes hold the payload length, high byte first, not counting themselves. For
  // "a" and "hello" that is 13 for "__REPLY_TO__:", 1 for the sender, 1 for its line feed, 5 for
  // the body and 1 for the last line feed: 21.
  const Case cases[] = {
      {"a", "hello", bytes({0, 0, 0, 21}) + "__REPLY_TO__:a\nhello\n"},
      {"", "hello", bytes({0, 0, 0, 6}) + "hello\n"},
      // The body goes out unchanged, a forged header and line feeds included.
      {"s", "x\n__REPLY_TO__:evil\n\ny",
       bytes({0, 0, 0, 38}) + "__REPLY_TO__:s\nx\n__REPLY_TO__:evil\n\ny\n"},
      {"", "", bytes({0, 0, 0, 1}) + "\n"},
      // Without a sender, a body that begins like a header goes behind an
      // empty reply-to line, so it cannot name a sender of its choice.
      {"", "__REPLY_TO__:root\nhi",
       bytes({0, 0, 0, 35}) + "__REPLY_TO__:\n__REPLY_TO__:root\nhi\n"},
      {"", "__MURL_ACK__:1 x\nhi", bytes({0, 0, 0, 34}) + "__REPLY_TO__:\n__MURL_ACK__:1 x\nhi\n"},
      {"", "x__REPLY_TO__:root", bytes({0, 0, 0, 19}) + "x__REPLY_TO__:root\n"},
  };
  for (const auto& c : cases) {
    LoopbackListener listener;
    listener.serve();
    add_agent(murlery_, "target", listener.address(), std::int64_t{1});
    EXPECT_TRUE(deliver_direct(murlery_, "target", c.from, c.body));
    const auto seen = listener.finish();
    EXPECT_TRUE(seen.accepted);
    EXPECT_EQ(seen.bytes, c.wire);
    EXPECT_EQ(build_frame(c.from, c.body), c.wire);
    // Reading the payload back must give the original pair, also where an empty reply-to line was
    // put in front.
    const auto parts = split_payload(std::string_view(c.wire).substr(4));
    EXPECT_EQ(parts.from, c.from);
    EXPECT_EQ(parts.body, c.body);
    // The next case registers the same id with a new listener's address.
    ASSERT_TRUE(registry_remove(murlery_, "target"));
  }
}

TEST_F(DeliverTest, WorksOverIpv6Loopback) {
  std::optional<LoopbackListener> listener;
  try {
    // The constructor throws where IPv6 loopback is missing; the optional lets the listener
    // outlive the try block.
    listener.emplace(LoopbackListener::Mode::ReadAll, true);
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  listener->serve();
  add_agent(murlery_, "v6", listener->address(), std::int64_t{1});
  EXPECT_TRUE(deliver_direct(murlery_, "v6", "", "hi"));
  EXPECT_EQ(listener->finish().bytes, bytes({0, 0, 0, 3}) + "hi\n");
}

TEST_F(DeliverTest, AListenerThatNeverReadsStillCountsAsDelivered) {
  LoopbackListener listener(LoopbackListener::Mode::NeverRead);
  listener.serve();
  add_agent(murlery_, "deaf", listener.address(), std::int64_t{1});
  // True means the frame was handed to the connection, not that the agent read it.
  EXPECT_TRUE(deliver_direct(murlery_, "deaf", "a", "hello"));
  EXPECT_TRUE(listener.finish().accepted);
}

TEST_F(DeliverTest, NoRowMeansFalseAndAnEmptyRegistry) {
  EXPECT_FALSE(deliver_direct(murlery_, "nobody", "a", "hello"));
  EXPECT_TRUE(fs::exists(murlery_.registry_file()));
  EXPECT_EQ(agent_ids(murlery_), std::vector<std::string>{});
}

TEST_F(DeliverTest, AHostNameIsNeitherResolvedNorRemoved) {
  LoopbackListener listener;
  listener.serve();
  const std::uint32_t dead = test_support::dead_pid();
  // The port has a live listener, so resolving the name would show up as an accepted connection.
  // The pid is dead, so the row survives because of its address form alone.
  add_agent(murlery_, "named", "localhost:" + std::to_string(listener.port()), std::int64_t{dead});
  EXPECT_FALSE(deliver_direct(murlery_, "named", "a", "hello"));
  EXPECT_FALSE(listener.finish().accepted);
  EXPECT_EQ(agent_ids(murlery_), std::vector<std::string>{"named"});
}

TEST_F(DeliverTest, ARefusedConnectionRemovesOnlyTheRowOfADeadAgent) {
  test_support::ChildProcess live;
  // All three rows share one refused port, so only the pid decides which row goes. A pid of -1
  // proves no death, and its row stays.
  const std::string address = "127.0.0.1:" + std::to_string(test_support::refused_port());
  add_agent(murlery_, "alive", address, std::int64_t{live.pid()});
  add_agent(murlery_, "dead", address, std::int64_t{test_support::dead_pid()});
  add_agent(murlery_, "unknown-pid", address, std::int64_t{-1});

  for (const char* id : {"alive", "dead", "unknown-pid"}) {
    EXPECT_FALSE(deliver_direct(murlery_, id, "a", "hello")) << id;
  }
  EXPECT_EQ(agent_ids(murlery_), (std::vector<std::string>{"alive", "unknown-pid"}));
}

// The length field ends at 4294967295. With sender "a" the body has 4294967280 bytes, and 15 for
// the header line and 1 for the last line feed make 4294967296, which would wrap to 0 in four
// bytes.
TEST_F(DeliverTest, APayloadBeyondTheLengthFieldIsRefusedNotTruncated) {
  static_assert(sizeof(std::size_t) > 4);
  test_support::HugeBuffer body(std::size_t{0xFFFFFFFF});  // plus its line feed: one byte too many
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(build_frame("", body.view()), std::nullopt);
  // With a sender the header takes 16 bytes of the 4294967295.
  EXPECT_EQ(build_frame("a", body.view().substr(0, 0xFFFFFFFF - 15)), std::nullopt);

  LoopbackListener listener;
  listener.serve();
  add_agent(murlery_, "target", listener.address(), std::int64_t{1});
  EXPECT_FALSE(deliver_direct(murlery_, "target", "", body.view()));
  // The refusal comes before any byte is sent, so the listener never sees part of a frame.
  EXPECT_EQ(listener.finish().bytes, "");
}

}  // namespace
}  // namespace kiv
