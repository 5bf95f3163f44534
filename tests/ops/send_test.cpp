/*
 * Sends messages to perches in temporary homes and checks the outcome against what really
 * happened: the bytes a loopback listener received, the rows in the target's spool, the marker
 * beside it and the registry. A send first refuses bad input, missing perches and empty bodies,
 * then tries a registered listener, and falls back to the spool when that fails. The status
 * reports whether the target counts as online, not which way the message went. The AckSendTest
 * fixture repeats this for a target whose listener must answer, where the report also names the
 * route.
 */
#include "ops/send.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/loopback_listener.h"
#include "support/ops_fixture.h"
#include "support/registry_rows.h"
#include "support/temp_home.h"
#include "support/windows_gaps.h"
#include "wire/ack_frame.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::add_agent;
using test_support::agent_ids;
using test_support::column_texts;
using test_support::dead_pid;
using test_support::LoopbackListener;
using test_support::make_perch;
using test_support::own_pid;
using test_support::present;
using test_support::read_file;
using test_support::refused_port;
using test_support::TempHome;

// The frame a listener must receive for one message.
std::string frame(const std::string& payload) {
  // The length goes first as four bytes, highest byte first, and counts the payload alone:
  // "hello\n" is 6 bytes, so the frame starts 00 00 00 06 and is 10 bytes long.
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
  return out + payload;
}

// A missing spool reads as no messages, so the helper also works after a direct delivery. The
// column text goes into the query unchanged, which lets callers pass an expression such as
// length(body). The query sets no order, so it suits comparisons of one row at most.
std::vector<std::string> spooled(const fs::path& perch, const char* column = "body") {
  if (!present(perch / "spool.db"))
    return {};
  return column_texts(perch / "spool.db", std::string("SELECT ") + column + " FROM messages");
}

SendOutcome sent(const TempHome& home, std::string_view target, std::string_view from,
                 std::string_view body) {
  auto result = send_result(home.kiv_home(), target, from, body);
  // Records the failure without stopping the test, then hands back a NoPerch outcome so that
  // callers can go on. A caller that expects NoPerch still fails, because the failure is already
  // recorded.
  if (!result)
    ADD_FAILURE() << result.error();
  return result.value_or(SendOutcome{"", SendStatus::NoPerch, false});
}

TEST(SendTest, TargetWithoutPerchIsNoPerchAndWritesNothing) {
  // Names that could step out of the murlery, and the empty name, get the same answer as a name
  // that is merely absent.
  const char* targets[] = {"nonexistent-test-perch-xyz", "..", "a\\b", "a/b", ""};
  // The blank body shows the order of the checks: without a perch the status is NoPerch, not
  // EmptyMessage.
  for (const char* body : {"hello", "  "}) {
    for (const char* target : targets) {
      SCOPED_TRACE(testing::Message() << "target=" << target << " body=" << body);
      TempHome home;
      const auto outcome = sent(home, target, "test-from", body);
      EXPECT_EQ(outcome.target, target);
      EXPECT_EQ(outcome.status, SendStatus::NoPerch);
      EXPECT_FALSE(outcome.queued);
      // The murlery may be absent or empty, but sending must not create a perch for an unknown
      // target.
      EXPECT_TRUE(!present(home.murlery()) || fs::is_empty(home.murlery()));
      EXPECT_FALSE(present(home.home() / "a\\b"));
    }
  }
}

TEST(SendTest, BodyThatIsOnlyWhiteSpaceIsEmptyMessageAndWritesNothing) {
  // Trimming follows Unicode White_Space, not just ASCII, so a body made only of no-break,
  // ideographic or line separator characters is empty too.
  for (const char* body : {"", "   ", "\t\n\r\v\f", "\u0085\u00A0\u1680\u2000\u200A\u2028\u2029",
                           "\u202F\u205F\u3000"}) {
    TempHome home;
    const auto perch = make_perch(home.murlery(), "test-empty-body-perch", false);
    const auto outcome = sent(home, "test-empty-body-perch", "test-from", body);
    EXPECT_EQ(outcome.status, SendStatus::EmptyMessage);
    EXPECT_FALSE(outcome.queued);
    // An empty directory rules out both a spool and a marker file.
    EXPECT_TRUE(fs::is_empty(perch));
    EXPECT_FALSE(present(home.murlery() / ".registry"));
  }
}

TEST(SendTest, QueuesTheTrimmedBodyWhenNobodyListens) {
  struct Case {
    const char* body;
    const char* stored;
  };
  // Only the ends are trimmed: the double space and the inner line feed are stored as they were.
  const Case cases[] = {
      {"  hi \n", "hi"},
      {"\u3000\u00A0two  words\u2029\u0085", "two  words"},
      {"line one\nline two", "line one\nline two"},
      {"\u200Bzero-width\u200B", "\u200Bzero-width\u200B"},  // not White_Space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    TempHome home;
    const auto perch = make_perch(home.murlery(), "target", false);
    const auto outcome = sent(home, "target", "test-from", c.body);
    EXPECT_EQ(outcome.target, "target");
    EXPECT_EQ(outcome.status, SendStatus::Queued);
    EXPECT_TRUE(outcome.queued);
    EXPECT_EQ(spooled(perch), std::vector<std::string>{c.stored});
    EXPECT_EQ(spooled(perch, "from_id"), std::vector<std::string>{"test-from"});
    EXPECT_EQ(spooled(perch, "ttl_seconds"), std::vector<std::string>{"0"});
    EXPECT_EQ(read_file(perch / ".has-messages"), "");
    // Nobody is registered, yet the file exists, because the send looked for a listener before it
    // queued.
    EXPECT_TRUE(present(home.murlery() / ".registry"));
  }
}

TEST(SendTest, StatusComesFromTheOnlineAnswerAlone) {
  TempHome home;
  const auto dead = dead_pid();
  // Ready without a record counts as online; ready with a dead pid does not.
  const auto online = make_perch(home.murlery(), "online", true);
  const auto stale =
      make_perch(home.murlery(), "stale", true, test_support::info_record("live", dead));

  // Both messages end up in a spool. They differ only in status: Sent for the perch that counts as
  // online, Queued for the stale one.
  const auto to_online = sent(home, "online", "me", "hello");
  EXPECT_EQ(to_online.status, SendStatus::Sent);
  EXPECT_FALSE(to_online.queued);
  EXPECT_EQ(spooled(online), std::vector<std::string>{"hello"});

  const auto to_stale = sent(home, "stale", "me", "hello");
  EXPECT_EQ(to_stale.status, SendStatus::Queued);
  EXPECT_EQ(spooled(stale), std::vector<std::string>{"hello"});
}

TEST(SendTest, ReachableListenerGetsTheFrameAndNothingIsQueued) {
  struct Case {
    bool ready;
    const char* from;
    SendStatus status;
    // A named sender becomes a header line before the body. Without one there is no header, unless
    // the body itself begins with the header prefix; then an empty header is put in front, so the
    // body's own line is read as text.
    std::string payload;
    // Sent with spaces around it, while the expected payloads hold "hello": trimming happens
    // before framing too.
    const char* body = " hello ";
  };
  const Case cases[] = {
      {false, "a", SendStatus::Queued, "__REPLY_TO__:a\nhello\n"},
      {true, "a", SendStatus::Sent, "__REPLY_TO__:a\nhello\n"},
      {false, "", SendStatus::Queued, "hello\n"},
      // An anonymous body cannot pass itself off as another sender's.
      {false, "", SendStatus::Queued, "__REPLY_TO__:\n__REPLY_TO__:root\nhi\n",
       "__REPLY_TO__:root\nhi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ready=" << c.ready << " from=" << c.from);
    TempHome home;
    const auto perch = make_perch(home.murlery(), "target", c.ready);
    LoopbackListener listener;
    listener.serve();
    add_agent(home.murlery(), "target", listener.address(), std::int64_t{own_pid()});

    const auto outcome = sent(home, "target", c.from, c.body);
    EXPECT_EQ(outcome.status, c.status);
    // The flag follows the status, not the spool. With ready false it is true although the
    // listener got the frame and the spool stays empty.
    EXPECT_EQ(outcome.queued, c.status == SendStatus::Queued);
    EXPECT_EQ(listener.finish().bytes, frame(c.payload));
    EXPECT_TRUE(spooled(perch).empty());
    EXPECT_FALSE(present(perch / ".has-messages"));
  }
}

TEST(SendTest, FailedDeliveryQueuesAndKeepsOrDropsTheRegistryRow) {
  struct Case {
    const char* name;
    bool registered;
    std::string address;
    bool pid_alive;
    // A row goes only when the connection is refused and its pid is dead. An address that does not
    // parse proves nothing about the process, so that row stays even with a dead pid.
    bool row_kept;
  };
  // Nothing listens on this port, so a connection attempt fails at once instead of running into a
  // time-out.
  const std::string refused = "127.0.0.1:" + std::to_string(refused_port());
  const Case cases[] = {
      {"no row", false, "", true, false},
      {"address that does not parse", true, "localhost:80", false, true},
      {"refused, live pid", true, refused, true, true},
      {"refused, dead pid", true, refused, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const auto perch = make_perch(home.murlery(), "target", false);
    if (c.registered) {
      add_agent(home.murlery(), "target", c.address,
                std::int64_t{c.pid_alive ? own_pid() : dead_pid()});
    }
    const auto outcome = sent(home, "target", "", "msg");
    EXPECT_EQ(outcome.status, SendStatus::Queued);
    EXPECT_EQ(spooled(perch), std::vector<std::string>{"msg"});
    EXPECT_EQ(spooled(perch, "from_id"), std::vector<std::string>{""});
    // The case without a row expects 0 as well: a failed lookup must not add one.
    EXPECT_EQ(agent_ids(home.murlery()).size(), c.row_kept ? 1u : 0u);
  }
}

TEST(SendTest, MessageThatCannotBeQueuedIsAnErrorNotAnOutcome) {
  TempHome home;
  const auto perch = make_perch(home.murlery(), "target", true);
  // A non-empty directory in the place of the database file keeps the spool from being opened. No
  // listener is registered either, so both ways of delivery fail and the send has to report an
  // error, even though the target counts as online.
  fs::create_directories(perch / "spool.db" / "in-the-way");
  const auto result = send_result(home.kiv_home(), "target", "me", "hello");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, OpError::Kind::NotDelivered);
  EXPECT_NE(result.error().message.find("target"), std::string::npos) << result.error();
}

TEST(SendTest, InputThatCannotBeSentIsRefusedBeforeAnythingIsTouched) {
  struct Case {
    const char* name;
    std::string target, from, body;
    const char* said;  // a part of the error text
  };
  // A line break in the sender would end the header line early and let the rest pass as body. The
  // byte cases cover different breaches of UTF-8: ED A0 80 encodes a surrogate, C0 80 is an
  // overlong form of NUL, and E2 82 lacks its third byte.
  const Case cases[] = {
      {"line feed in the sender", "target", "a\nb", "hello", "line break"},
      {"carriage return in the sender", "target", "a\r", "hello", "line break"},
      {"sender that is a line feed", "target", "\n", "hello", "line break"},
      {"target that is not UTF-8", "target\xFF", "me", "hello", "target"},
      {"target with an encoded surrogate", "t\xED\xA0\x80", "me", "hello", "target"},
      {"sender that is not UTF-8", "target", "m\xC0\x80", "hello", "sender"},
      {"body that is not UTF-8", "target", "me", "caf\xE9", "message"},
      {"body cut inside a character", "target", "me", "\xE2\x82", "message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    // The perch exists under the very name that is sent to, so the refusal can't be mistaken for a
    // missing perch.
    const auto perch = make_perch(home.murlery(), c.target, false);
    const auto result = send_result(home.kiv_home(), c.target, c.from, c.body);
    ASSERT_FALSE(result) << to_string(result->status);
    EXPECT_EQ(result.error().kind, OpError::Kind::InvalidInput);
    EXPECT_NE(result.error().message.find(c.said), std::string::npos) << result.error();
    // Nothing queued, no marker, no registry lookup.
    EXPECT_TRUE(fs::is_empty(perch));
    EXPECT_FALSE(present(home.murlery() / ".registry"));
  }
}

TEST(SendTest, AListenerThatStopsReadingGetsTheDeadlineAndTheMessageIsQueued) {
  TempHome home;
  const auto perch = make_perch(home.murlery(), "deaf", false);
  LoopbackListener listener(LoopbackListener::Mode::NeverRead);
  listener.serve();
  add_agent(home.kiv_home().murlery(), "deaf", listener.address(), std::int64_t{own_pid()});
  // Far more than the socket buffers of both ends hold (the listener keeps
  // its own small), so the writes stall.
  const std::string body(std::size_t{16} << 20, 'x');

  EXPECT_EQ(sent(home, "deaf", "me", body).status, SendStatus::Queued);
  // Compares the length instead of fetching the text. SQLite's length counts characters, which
  // equals bytes here because the body is all 'x'. The full length shows that the partly sent
  // message was queued whole.
  EXPECT_EQ(spooled(perch, "length(body)"), std::vector<std::string>{std::to_string(body.size())});
  const auto seen = listener.finish();
  EXPECT_TRUE(seen.accepted);
  // The sender gave up by itself, and told the peer with a reset: a plain
  // close waits behind the unsent bytes and never reaches a full window.
  EXPECT_TRUE(seen.reset);
}

TEST(SendTest, TheMarkerGoesToThePerchWhoseSpoolHoldsTheMessage) {
  // The process environment names another home, or none: the home passed
  // in is the only one that counts.
  TempHome home;
  TempHome elsewhere;
  // Points the environment at the second home while the first is passed as an argument, so a
  // marker path taken from the environment would show up under elsewhere.
  test_support::ScopedEnv other("KIV_HOME", elsewhere.home().string());
  const auto perch = make_perch(home.murlery(), "target", false);
  EXPECT_EQ(sent(home, "target", "me", "hi").status, SendStatus::Queued);
  EXPECT_EQ(spooled(perch), std::vector<std::string>{"hi"});
  EXPECT_TRUE(present(perch / ".has-messages"));
  EXPECT_FALSE(present(elsewhere.murlery()));
}

// A target whose record says it answers the acknowledged form, with a
// listener that answers as `reply` says.
class AckSendTest : public ::testing::Test {
 protected:
  // The limit of 8 bytes leaves room for the 5 bytes of "hello" and is what the size test works
  // against.
  void SetUp() override {
    // Our own pid: alive on every platform, so alice counts as online.
    perch_ = make_perch(home_.murlery(), "alice", true,
                        R"({"murl_id":"alice","started":"s","mode":"listen","pid":)" +
                            std::to_string(own_pid()) +
                            R"(,"session_id":"q","state":"listener","ack_version":1,)"
                            R"("max_message_bytes":8})");
  }

  // Starts the listener before its address is registered, so the send finds something to connect
  // to. The old row is removed first because tests call this repeatedly with a new listener each
  // time; on the first call there is none, hence the ignored result. The caller keeps the listener
  // and calls finish() to learn what it saw.
  std::expected<SendReport, OpError> send_to(LoopbackListener& listener, std::string_view body) {
    listener.serve();
    (void)registry_remove(home_.kiv_home().murlery(), "alice");
    add_agent(home_.murlery(), "alice", listener.address(), std::int64_t{own_pid()});
    return send_message(home_.kiv_home(), "alice", "bob", body,
                        {std::chrono::milliseconds(2000), std::chrono::milliseconds(300)});
  }

  TempHome home_;
  fs::path perch_;
};

TEST_F(AckSendTest, WhatIsNotAcceptedIsQueuedOnceWithTheIdItWasSentWith) {
  using Reply = LoopbackListener::Reply;
  // Three answers that are not an acceptance, a closed connection, a reset and no answer at all
  // must lead to the same result.
  const Reply replies[] = {
      {Reply::Kind::Byte, 'N'}, {Reply::Kind::Byte, 'L'}, {Reply::Kind::Byte, 'B'},
      {Reply::Kind::End},       {Reply::Kind::Reset},     {Reply::Kind::Silence},
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(testing::Message() << int(reply.kind) << " " << reply.byte);
    // The perch is shared by all replies, so the row queued in the previous round has to go before
    // the check for exactly one. In the first round there is no spool yet.
    if (present(perch_ / "spool.db")) {
      ASSERT_TRUE(test_support::open_db(perch_ / "spool.db").execute("DELETE FROM messages"));
    }
    LoopbackListener listener(reply);
    const auto report = send_to(listener, " hello ");
    const auto seen = listener.finish();
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->outcome.status, SendStatus::Sent);
    // The status is still Sent because alice counts as online; only the route shows that the
    // message went to the spool.
    EXPECT_EQ(report->route, SendRoute::Spool);
    // Skips the four length bytes in front of the payload.
    const auto frame = parse_ack_payload(std::string_view(seen.bytes).substr(4));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->body, "hello");
    // Joins three columns into one text per row. The same message_id in the frame and the spool
    // ties both copies together, which matters when a listener got the message but its answer was
    // lost.
    EXPECT_EQ(spooled(perch_, "body || '|' || message_id || '|' || via"),
              std::vector<std::string>{"hello|" + std::string(frame->message_id) + "|spool"});
  }
}

TEST_F(AckSendTest, AnAcceptedMessageIsNotQueued) {
  // A default Reply is the accepting answer.
  LoopbackListener listener(LoopbackListener::Reply{});
  const auto report = send_to(listener, "hello");
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->outcome.status, SendStatus::Sent);
  EXPECT_EQ(report->route, SendRoute::Direct);
  EXPECT_EQ(report->attempt->result, DirectResult::Accepted);
  EXPECT_TRUE(listener.finish().accepted);
  // Queueing after an acceptance would deliver the message twice.
  EXPECT_EQ(spooled(perch_), std::vector<std::string>{});
  EXPECT_FALSE(present(perch_ / ".has-messages"));
}

TEST_F(AckSendTest, ABodyAboveWhatTheTargetAcceptsIsRefusedBeforeAnythingIsSent) {
  // Bytes of the trimmed body count, not characters: "ééééé" is 10 bytes.
  for (const char* body : {"123456789", "\u00e9\u00e9\u00e9\u00e9\u00e9"}) {
    SCOPED_TRACE(body);
    LoopbackListener listener(LoopbackListener::Reply{});
    // The bodies are 9 and 10 bytes, both above the limit of 8, though the second has only five
    // characters.
    const auto report = send_to(listener, body);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind, OpError::Kind::TooLarge);
    const std::string size = std::to_string(std::string_view(body).size());
    EXPECT_EQ(report.error().message,
              "message of " + size + " bytes is longer than alice accepts (8 bytes)");
    EXPECT_FALSE(listener.finish().accepted);
    // A body that is too large is not queued as a fallback either.
    EXPECT_FALSE(present(perch_ / "spool.db"));
  }
  // At the limit, once trimmed, it goes.
  LoopbackListener listener(LoopbackListener::Reply{});
  // 11 bytes as given, exactly 8 after trimming, so the limit is inclusive and applies to the
  // trimmed body.
  const auto report = send_to(listener, "  12345678\n");
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->route, SendRoute::Direct);
}

TEST(SendTest, APerchThatIsALinkIsNoPerch) {
  KIV_SKIP_ON_WINDOWS(test_support::windows_gaps::kLinksMadeByTheTest);
  TempHome home;
  const fs::path outside = home.root() / "outside";
  fs::create_directories(outside);
  // With a ready marker behind the link, following it would find a perch that counts as online and
  // give Sent. Listing does show such linked perches; sending does not accept them.
  test_support::write_file(outside / "ready", "");
  fs::create_directories(home.murlery());
  fs::create_directory_symlink(outside, home.murlery() / "linked");
  const auto outcome = sent(home, "linked", "me", "hello");
  EXPECT_EQ(outcome.status, SendStatus::NoPerch);
  EXPECT_FALSE(outcome.queued);
  // Nothing written through it.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator{}), 1);
}

}  // namespace
}  // namespace kiv
