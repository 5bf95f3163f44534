/*
 * Checks the acknowledged frame in both directions, with build_ack_frame writing it and
 * parse_ack_payload reading it. A frame is a four-byte length, most significant byte first, and
 * then the payload: a header line with version, message id and target, a reply-to line, and the
 * body with one line feed added. The builder returns the whole frame or nothing, while the parser
 * takes the payload without the length and returns the parts or an error. One test joins the two
 * in a round trip; the others pin the exact bytes, the refusals and the one-byte answers.
 */
#include "wire/ack_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "wire/frame.h"

namespace kiv {
namespace {

// A well-formed id is 32 lower-case hex digits. Several refusal cases are made by spoiling this
// form in one place.
const std::string kId = "0123456789abcdef0123456789abcdef";

std::string length_of(std::size_t n) {
  // Built from a list of chars, so zero bytes stay in the string. For example, 300 gives 0, 0, 1,
  // 44.
  return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF),
          static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)};
}

TEST(AckFrameTest, BuildsTheHeaderTheReplyToLineAndTheBody) {
  struct Case {
    std::string target, from, body, payload;
  };
  const Case cases[] = {
      {"alice", "bob", "hello", "__MURL_ACK__:1 " + kId + " alice\n__REPLY_TO__:bob\nhello\n"},
      // The reply-to line is there even without a sender, so a body never
      // stands where a header could be read.
      {"alice", "", "__REPLY_TO__:root\nhi",
       "__MURL_ACK__:1 " + kId + " alice\n__REPLY_TO__:\n__REPLY_TO__:root\nhi\n"},
      // Ids may hold spaces: the target is the rest of its line.
      {"a b  c", "x y", "", "__MURL_ACK__:1 " + kId + " a b  c\n__REPLY_TO__:x y\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(build_ack_frame(kId, c.target, c.from, c.body),
              length_of(c.payload.size()) + c.payload);
  }
}

TEST(AckFrameTest, RefusesWhatTheHeaderCannotCarry) {
  struct Case {
    const char* what;
    std::string id, target, from;
  };
  // Each row spoils one argument and leaves the others valid. A line feed in the target would end
  // the header line early and put "ce" where the reply-to line belongs; one in the sender would
  // push "ob" into the body.
  const Case cases[] = {
      {"short id", kId.substr(1), "alice", "bob"},
      {"upper-case id", "0123456789ABCDEF0123456789abcdef", "alice", "bob"},
      {"id with a space", "0123456789abcdef 123456789abcdef", "alice", "bob"},
      {"target with a line feed", kId, "ali\nce", "bob"},
      {"sender with a line feed", kId, "alice", "b\nob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(build_ack_frame(c.id, c.target, c.from, "hi"), std::nullopt);
  }
}

TEST(AckFrameTest, WhatIsBuiltParsesBackToItsParts) {
  struct Case {
    std::string target, from, body;
  };
  // The bodies include one that ends in its own line feed, which must survive when the added one
  // is taken off, and one that imitates both header lines.
  const Case cases[] = {
      {"alice", "bob", "hello"},
      {"alice", "", "two\nlines\n"},
      {"zoë x", "s", "x\n__REPLY_TO__:evil\n__MURL_ACK__:1 " + kId + " bob\n"},
      {"alice", "bob", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto frame = build_ack_frame(kId, c.target, c.from, c.body);
    ASSERT_TRUE(frame);
    // The parser expects the payload alone, so the four length bytes are skipped.
    const auto parts = parse_ack_payload(std::string_view(*frame).substr(4));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->version, kAckVersion);
    EXPECT_EQ(parts->message_id, kId);
    EXPECT_EQ(parts->target, c.target);
    EXPECT_EQ(parts->from, c.from);
    EXPECT_EQ(parts->body, c.body);
  }
}

TEST(AckFrameTest, PayloadsOutsideTheFormAreToldApart) {
  // The leading line feed ends the header line that each row puts in front of it.
  const std::string reply = "\n__REPLY_TO__:bob\nhi\n";
  struct Case {
    const char* what;
    std::string payload;
    AckParseError error;
  };
  // The order of judgement shows here. Without the prefix a payload is simply not acknowledged; a
  // numeric version other than 1 is unsupported whatever follows, even "12 whatever"; only version
  // 1, or a version that cannot be read, is malformed.
  const Case cases[] = {
      {"plain, with a sender", "__REPLY_TO__:bob\nhi\n", AckParseError::NotAcknowledged},
      {"plain, anonymous", "hi\n", AckParseError::NotAcknowledged},
      {"empty", "", AckParseError::NotAcknowledged},
      {"another version", "__MURL_ACK__:2 " + kId + " alice" + reply,
       AckParseError::UnsupportedVersion},
      {"another version, laid out otherwise", "__MURL_ACK__:12 whatever\n",
       AckParseError::UnsupportedVersion},
      {"no line feed", "__MURL_ACK__:1 " + kId + " alice", AckParseError::Malformed},
      {"no version", "__MURL_ACK__: " + kId + " alice" + reply, AckParseError::Malformed},
      {"version not a number", "__MURL_ACK__:v1 " + kId + " alice" + reply,
       AckParseError::Malformed},
      {"version alone", "__MURL_ACK__:1" + reply, AckParseError::Malformed},
      {"short id", "__MURL_ACK__:1 " + kId.substr(1) + " alice" + reply, AckParseError::Malformed},
      {"upper-case id", "__MURL_ACK__:1 0123456789ABCDEF0123456789abcdef alice" + reply,
       AckParseError::Malformed},
      {"no space after the id", "__MURL_ACK__:1 " + kId + "alice" + reply,
       AckParseError::Malformed},
      {"no target", "__MURL_ACK__:1 " + kId + reply, AckParseError::Malformed},
      {"no reply-to line", "__MURL_ACK__:1 " + kId + " alice\nhi\n", AckParseError::Malformed},
      {"reply-to line not ended", "__MURL_ACK__:1 " + kId + " alice\n__REPLY_TO__:bob",
       AckParseError::Malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parts = parse_ack_payload(c.payload);
    // Must stop the test on failure, since an error can be read only when there is no value.
    ASSERT_FALSE(parts);
    EXPECT_EQ(parts.error(), c.error);
  }
  // An empty target is the form's; whose it is, the receiver judges.
  const auto empty_target = parse_ack_payload("__MURL_ACK__:1 " + kId + " " + reply);
  // The space after the id is what counts: with it the target is empty, without it the "no target"
  // row above is malformed.
  ASSERT_TRUE(empty_target);
  EXPECT_EQ(empty_target->target, "");
}

TEST(AckFrameTest, AnswersAndMessageIds) {
  EXPECT_EQ(ack_answer('A'), AckAnswer::Accepted);
  EXPECT_EQ(ack_answer('N'), AckAnswer::NotMine);
  EXPECT_EQ(ack_answer('L'), AckAnswer::TooLarge);
  EXPECT_EQ(ack_answer('B'), AckAnswer::Busy);
  // Answers are case-sensitive, and a byte outside the four gives no answer rather than a default.
  for (const char other : {'a', '\0', '\n', 'Z'}) {
    EXPECT_EQ(ack_answer(other), std::nullopt) << int(other);
  }
  const std::string first = new_message_id();
  EXPECT_TRUE(is_message_id(first)) << first;
  // Two draws in a row must differ, so the id cannot be a constant.
  EXPECT_NE(first, new_message_id());
}

}  // namespace
}  // namespace kiv
