/*
 * Runs deliver_direct against real loopback sockets and compares its result with what the listener
 * saw. A delivery looks up the target's address in the registry, picks the plain or the
 * acknowledged frame by the target's info file, sends it and, for the acknowledged form, waits for
 * a one-byte answer. Most tests follow one order: start the listener, add a row with its address,
 * deliver, then call finish to learn what arrived. The registry is shared state within a test, so
 * loops that reuse an id remove its row at the end of each turn. Other tests cover which failed
 * attempts also remove a row.
 */
#include "wire/delivery.h"

#include <gtest/gtest.h>

#include <optional>

#include "home/home.h"
#include "home/listener_info.h"
#include "os/file_lock.h"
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
using Reply = LoopbackListener::Reply;

std::string bytes(std::initializer_list<unsigned char> values) {
  // Copies by iterator, so the zero bytes of a length field are kept; a plain literal would end at
  // the first of them.
  return std::string(values.begin(), values.end());
}

class DeliverTest : public ::testing::Test {
 protected:
  TempHome home_;
  // Initialised from home_, so it must stay declared after it.
  Murlery murlery_ = home_.kiv_home().murlery();
};

TEST_F(DeliverTest, FramesReachTheListenerByteForByte) {
  struct Case {
    std::string from, body, wire;
  };
  // The length counts everything after itself. In the first row that is 15 bytes of reply-to line
  // plus "hello" and its line feed, 21 in all; in the fifth, 14 for the empty reply-to line, 18
  // and 3 make 35.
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
    // Written, not Accepted: the target has no info file here, so the plain form is used and no
    // answer is expected.
    EXPECT_EQ(deliver_direct(murlery_, "target", c.from, c.body).result, DirectResult::Written);
    const auto seen = listener.finish();
    EXPECT_TRUE(seen.accepted);
    EXPECT_EQ(seen.bytes, c.wire);
    // The same expected bytes check the builder and, below, the splitter, so sender and receiver
    // cannot drift apart unnoticed.
    EXPECT_EQ(build_frame(c.from, c.body), c.wire);
    const auto parts = split_payload(std::string_view(c.wire).substr(4));
    EXPECT_EQ(parts.from, c.from);
    EXPECT_EQ(parts.body, c.body);
    // The next turn has a new listener with its own address, so the old row has to go first.
    ASSERT_TRUE(registry_remove(murlery_, "target"));
  }
}

TEST_F(DeliverTest, WorksOverIpv6Loopback) {
  // The optional lets the constructor run inside the try while the listener lives on after it.
  std::optional<LoopbackListener> listener;
  try {
    listener.emplace(LoopbackListener::Mode::ReadAll, true);
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  listener->serve();
  add_agent(murlery_, "v6", listener->address(), std::int64_t{1});
  EXPECT_TRUE(deliver_direct(murlery_, "v6", "", "hi").delivered());
  EXPECT_EQ(listener->finish().bytes, bytes({0, 0, 0, 3}) + "hi\n");
}

TEST_F(DeliverTest, AListenerThatNeverReadsStillCountsAsDelivered) {
  LoopbackListener listener(LoopbackListener::Mode::NeverRead);
  listener.serve();
  add_agent(murlery_, "deaf", listener.address(), std::int64_t{1});
  // For the plain form, delivery means that the bytes were written. A frame this small fits in the
  // socket buffers, so nobody has to read it.
  EXPECT_TRUE(deliver_direct(murlery_, "deaf", "a", "hello").delivered());
  EXPECT_TRUE(listener.finish().accepted);
}

TEST_F(DeliverTest, NoRowMeansFalseAndAnEmptyRegistry) {
  EXPECT_EQ(deliver_direct(murlery_, "nobody", "a", "hello").result, DirectResult::NoAddress);
  // Looking up an unknown id still leaves a registry file behind, with no rows in it.
  EXPECT_TRUE(fs::exists(murlery_.registry_file()));
  EXPECT_EQ(agent_ids(murlery_), std::vector<std::string>{});
}

TEST_F(DeliverTest, AHostNameIsNeitherResolvedNorRemoved) {
  LoopbackListener listener;
  listener.serve();
  const std::uint32_t dead = test_support::dead_pid();
  // The port is that of a running listener, so a resolved name would connect and show up as
  // accepted. The pid is dead, so the row staying shows that a dead process alone is no reason to
  // remove it.
  add_agent(murlery_, "named", "localhost:" + std::to_string(listener.port()), std::int64_t{dead});
  EXPECT_EQ(deliver_direct(murlery_, "named", "a", "hello").result, DirectResult::NoAddress);
  EXPECT_FALSE(listener.finish().accepted);
  EXPECT_EQ(agent_ids(murlery_), std::vector<std::string>{"named"});
}

TEST_F(DeliverTest, ARefusedConnectionRemovesOnlyTheRowOfADeadAgent) {
  test_support::ChildProcess live;
  // The rows share one address that refuses connections and differ only in pid, so the pid alone
  // decides which row goes.
  const std::string address = "127.0.0.1:" + std::to_string(test_support::refused_port());
  add_agent(murlery_, "alive", address, std::int64_t{live.pid()});
  add_agent(murlery_, "dead", address, std::int64_t{test_support::dead_pid()});
  // With -1 there is no process to probe. Death cannot be shown, and the row has to stay.
  add_agent(murlery_, "unknown-pid", address, std::int64_t{-1});

  for (const char* id : {"alive", "dead", "unknown-pid"}) {
    // The caller gets the same result for all three; the removal shows only in the registry.
    EXPECT_EQ(deliver_direct(murlery_, id, "a", "hello").result, DirectResult::Unreachable) << id;
  }
  EXPECT_EQ(agent_ids(murlery_), (std::vector<std::string>{"alive", "unknown-pid"}));
}

// alice's listener was killed; its pid now names another process (here this
// test's) and bob listens on the port her row still names. Only while her
// lock is held is the row hers.
TEST_F(DeliverTest, AStaleRowOfOurListenerNeverHandsMailToWhoeverHasItsPortNow) {
  // The info file names alice with this test's pid, the same as her row, so comparing pids or
  // probing the process finds nothing wrong. Only the lock can tell.
  const Perch perch = murlery_.perch("alice").value();
  fs::create_directories(perch.dir());
  test_support::write_file(
      perch.info_file(),
      listener_info_json({"alice", "s", test_support::own_pid(), "x", std::nullopt, std::nullopt}));
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "lock held" : "lock free");
    // Declared outside the inner block so that a held lock lasts through the delivery. When it is
    // not moved here, the lock ends with that block and is free again.
    std::optional<FileLock> holder;
    {
      auto lock = FileLock::take(perch.listen_lock_file());
      ASSERT_TRUE(lock);
      if (held)
        holder.emplace(std::move(*lock));
    }
    LoopbackListener bob;
    bob.serve();
    add_agent(murlery_, "alice", bob.address(), std::int64_t{test_support::own_pid()});
    // Lock held: bob's port is taken as alice's and gets the frame. Lock free: no connection is
    // made and the row is removed.
    EXPECT_EQ(deliver_direct(murlery_, "alice", "a", "for alice only").delivered(), held);
    EXPECT_EQ(bob.finish().accepted, held);
    EXPECT_EQ(agent_ids(murlery_),
              held ? std::vector<std::string>{"alice"} : std::vector<std::string>{});
    // Must succeed in the free turn too, where the delivery has already taken the row away.
    ASSERT_TRUE(registry_remove(murlery_, "alice"));
  }
}

TEST_F(DeliverTest, APayloadBeyondTheLengthFieldIsRefusedNotTruncated) {
  // The payload here reaches 4294967296 bytes, which a four-byte size could not even express.
  static_assert(sizeof(std::size_t) > 4);
  test_support::HugeBuffer body(std::size_t{0xFFFFFFFF});  // plus its line feed: one byte too many
  ASSERT_TRUE(body.ok());
  // A body of 4294967295 bytes and its line feed make 4294967296, one more than four length bytes
  // can hold. The call below reaches the same total with 15 bytes of reply-to line, 4294967280 of
  // body and one line feed.
  EXPECT_EQ(build_frame("", body.view()), std::nullopt);
  // With a sender the header takes 16 bytes of the 4294967295.
  EXPECT_EQ(build_frame("a", body.view().substr(0, 0xFFFFFFFF - 15)), std::nullopt);

  LoopbackListener listener;
  listener.serve();
  add_agent(murlery_, "target", listener.address(), std::int64_t{1});
  EXPECT_EQ(deliver_direct(murlery_, "target", "", body.view()).result, DirectResult::Unsendable);
  // The address was good, yet nothing may go out, not even a length field.
  EXPECT_EQ(listener.finish().bytes, "");
}

// Adds an info file for the target, which is what makes deliver_direct choose between the two
// forms.
class AckDeliverTest : public DeliverTest {
 protected:
  // The target's record, saying what it answers.
  void advertise(std::string_view extra) {
    const auto perch = murlery_.perch("target").value();
    // The directory has to exist before the file can be written into it.
    fs::create_directories(perch.dir());
    // The extra text goes in just before the closing brace, so it must be empty or begin with a
    // comma.
    test_support::write_file(perch.info_file(),
                             R"({"murl_id":"target","started":"s","mode":"listen","pid":1,)"
                             R"("session_id":"q","state":"listener")" +
                                 std::string(extra) + "}");
  }

  // The silent listener makes the sender wait until a limit runs out, so short ones keep that row
  // quick.
  static constexpr DeliveryLimits kShort{std::chrono::milliseconds(2000),
                                         std::chrono::milliseconds(300)};
  // Fixed, so that the expected frame can be built again and compared byte for byte.
  const std::string id_ = "00112233445566778899aabbccddeeff";
};

TEST_F(AckDeliverTest, OnlyAnAcceptingAnswerDelivers) {
  struct Case {
    const char* what;
    Reply reply;
    DirectResult result;
    std::optional<AckAnswer> answer;
  };
  // An answer is handed on only with Refused, where it gives the reason. An unknown byte, a closed
  // or reset connection and silence all end as NoAnswer.
  const Case cases[] = {
      {"accepted", {Reply::Kind::Byte, 'A'}, DirectResult::Accepted, std::nullopt},
      {"not mine", {Reply::Kind::Byte, 'N'}, DirectResult::Refused, AckAnswer::NotMine},
      {"too large", {Reply::Kind::Byte, 'L'}, DirectResult::Refused, AckAnswer::TooLarge},
      {"busy", {Reply::Kind::Byte, 'B'}, DirectResult::Refused, AckAnswer::Busy},
      {"a byte of no meaning", {Reply::Kind::Byte, 'a'}, DirectResult::NoAnswer, std::nullopt},
      {"end of stream", {Reply::Kind::End}, DirectResult::NoAnswer, std::nullopt},
      {"reset", {Reply::Kind::Reset}, DirectResult::NoAnswer, std::nullopt},
      {"never answers", {Reply::Kind::Silence}, DirectResult::NoAnswer, std::nullopt},
  };
  // One record serves every row. The payload sent has 78 bytes, so it stays under the advertised
  // 100.
  advertise(R"(,"ack_version":1,"max_message_bytes":100)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackListener listener(c.reply);
    listener.serve();
    add_agent(murlery_, "target", listener.address(), std::int64_t{1});
    const auto attempt = deliver_direct(murlery_, "target", "bob", "hello", id_, kShort);
    EXPECT_EQ(attempt.result, c.result);
    EXPECT_EQ(attempt.answer, c.answer);
    // Having written the frame is not enough in this form: only Accepted counts as delivered.
    EXPECT_EQ(attempt.delivered(), c.result == DirectResult::Accepted);
    const auto seen = listener.finish();
    // The full frame arrives in every case, so the results differ only by what comes back
    // afterwards.
    EXPECT_EQ(seen.bytes, build_ack_frame(id_, "target", "bob", "hello"));
    // Given up on, the connection is reset, so a late answer fails.
    if (c.reply.kind == Reply::Kind::Silence) {
      EXPECT_TRUE(seen.reset);
    }
    ASSERT_TRUE(registry_remove(murlery_, "target"));
  }
}

TEST_F(AckDeliverTest, TheFormFollowsTheRecord) {
  struct Case {
    const char* extra;
    bool acknowledged;
  };
  // Only the JSON number 1 selects the acknowledged form. A higher version, the string "1" or a
  // missing field falls back to the plain one.
  const Case cases[] = {
      {R"(,"ack_version":1)", true},
      {R"(,"ack_version":2)", false},
      {R"(,"ack_version":"1")", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    // Rewritten before each delivery, because the form is chosen from this file.
    advertise(c.extra);
    // The listener answers 'A' in every turn, so a result of Written shows that the record, not
    // the answer, decided the form.
    LoopbackListener listener(Reply{Reply::Kind::Byte, 'A'});
    listener.serve();
    add_agent(murlery_, "target", listener.address(), std::int64_t{1});
    // Without an id of the caller's, one is drawn.
    const auto attempt = deliver_direct(murlery_, "target", "", "hi", {}, kShort);
    const auto seen = listener.finish();
    // Guards the substr below, which throws if fewer than four bytes arrived.
    ASSERT_GE(seen.bytes.size(), 4u);
    const auto parts = parse_ack_payload(std::string_view(seen.bytes).substr(4));
    if (c.acknowledged) {
      EXPECT_EQ(attempt.result, DirectResult::Accepted);
      ASSERT_TRUE(parts);
      EXPECT_TRUE(is_message_id(parts->message_id));
      EXPECT_EQ(parts->body, "hi");
    } else {
      // Today's frame, byte for byte; the answer is never waited for.
      EXPECT_EQ(attempt.result, DirectResult::Written);
      EXPECT_EQ(seen.bytes, build_frame("", "hi"));
    }
    ASSERT_TRUE(registry_remove(murlery_, "target"));
  }
}

}  // namespace
}  // namespace kiv
