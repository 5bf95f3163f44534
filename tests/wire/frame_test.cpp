// The receiving half of the frame: FrameReader as bytes arrive in any
// pieces, and split_payload on what build_frame sends.
#include <gtest/gtest.h>

#include <string>

#include "wire/frame.h"

namespace kiv {
namespace {

using State = FrameReader::State;

std::string length_bytes(std::uint32_t n) {
  // Most significant byte first; each cast keeps the low eight bits. For example, 16777217 gives
  // 1, 0, 0, 1.
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

// Feeds `wire` in pieces of `piece` bytes; returns the bytes taken.
std::size_t feed_in_pieces(FrameReader& reader, std::string_view wire, std::size_t piece) {
  std::size_t taken = 0;
  while (taken < wire.size()) {
    // The last piece may be shorter, as substr stops at the end. The piece size must be at least
    // 1, since an empty chunk would never move the loop on.
    const auto chunk = wire.substr(taken, piece);
    const auto n = reader.feed(chunk);
    taken += n;
    // A chunk taken only in part means the reader wants no more, because the frame is complete or
    // refused. Going on would offer the same bytes forever.
    if (n < chunk.size())
      break;
  }
  return taken;
}

TEST(FrameReader, ReadsAFrameHoweverItIsCut) {
  const std::string wire = *build_frame("bob", "two\nlines") + "trailing bytes";
  // The 14 bytes of "trailing bytes" are not part of the frame, which leaves 31: 4 of length and
  // 27 of payload.
  const std::size_t frame_size = wire.size() - 14;
  // Sizes below 4 cut the length field, 4 ends exactly on it, 5 and 7 run across into the payload,
  // and 64 holds all 45 bytes at once.
  for (std::size_t piece : {1u, 2u, 3u, 4u, 5u, 7u, 64u}) {
    SCOPED_TRACE(piece);
    FrameReader reader(1024);
    EXPECT_EQ(feed_in_pieces(reader, wire, piece), frame_size);
    EXPECT_EQ(reader.state(), State::Complete);
    EXPECT_EQ(reader.payload(), "__REPLY_TO__:bob\ntwo\nlines\n");
    // The count includes the four length bytes, but not the bytes left for the caller.
    EXPECT_EQ(reader.received(), frame_size);
    EXPECT_EQ(reader.feed("more"), 0u);
  }
}

TEST(FrameReader, LengthAgainstTheLimit) {
  struct Case {
    std::uint32_t max, length;
    State state;
  };
  // The limit itself is still allowed and one more is not. A length of 0 is complete with its
  // fourth byte, since no payload follows.
  const Case cases[] = {
      {16, 16, State::Payload},
      {16, 17, State::TooLong},
      {16, 0, State::Complete},
      {0xFFFFFFFF, 0xFFFFFFFF, State::Payload},
      {16u << 20, (16u << 20) + 1, State::TooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.max) + " " + std::to_string(c.length));
    FrameReader reader(c.max);
    EXPECT_EQ(reader.feed(length_bytes(c.length).substr(0, 3)), 3u);
    // Three length bytes decide nothing yet, not even for a length that will be refused.
    EXPECT_EQ(reader.state(), State::Length);
    // A refused frame takes nothing after its length, and sets nothing aside.
    EXPECT_EQ(reader.feed(length_bytes(c.length).substr(3) + "x"),
              c.state == State::Payload ? 2u : 1u);
    EXPECT_EQ(reader.state(), c.state);
    EXPECT_EQ(reader.declared_length(), c.length);
    // Even with 4294967295 bytes declared, the buffer may not be sized from the length; it grows
    // only with what really arrives.
    EXPECT_LE(reader.payload().capacity(), 64u);
  }
}

TEST(FrameReader, PartialFrameReportsItsProgress) {
  FrameReader reader(100);
  reader.feed(length_bytes(10) + "abc");
  EXPECT_EQ(reader.state(), State::Payload);
  // Four length bytes and the three of "abc" make 7 of the 14 in the whole frame.
  EXPECT_EQ(reader.received(), 7u);
  EXPECT_EQ(reader.payload(), "abc");
}

TEST(SplitPayload, WhatBuildFrameSendsComesBack) {
  struct Case {
    std::string from, body;
  };
  // Only the first line can name the sender: the reply-to line inside bob's message stays body
  // text. With both parts empty the payload is a single line feed.
  const Case cases[] = {
      {"bob", "hello"},
      {"", "hello"},
      {"bob", "line one\nline two\n"},
      {"bob", "__REPLY_TO__:mallory\nforged"},
      {"bob", ""},
      {"", ""},
      {"bob", "\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + "|" + c.body);
    // Kept as a named string because the view on the next line points into it.
    const auto frame = *build_frame(c.from, c.body);
    const auto parts = split_payload(std::string_view(frame).substr(4));
    EXPECT_EQ(parts.from, c.from);
    EXPECT_EQ(parts.body, c.body);
  }
}

TEST(SplitPayload, PayloadsOfOtherWriters) {
  struct Case {
    std::string payload, from, body;
  };
  // These payloads break habits build_frame keeps. A missing final line feed is accepted, and a
  // header counts only at the very first byte, so one leading space turns it into body text.
  const Case cases[] = {
      {"no final line feed", "", "no final line feed"},
      {"__REPLY_TO__:bob", "", "__REPLY_TO__:bob"},  // a header needs its line feed
      {"__REPLY_TO__:\nbody\n", "", "body"},
      {"__REPLY_TO__:bob\nbody", "bob", "body"},
      {"body\n\n", "", "body\n"},  // only the single final line feed goes
      {"", "", ""},
      {" __REPLY_TO__:bob\nx\n", "", " __REPLY_TO__:bob\nx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto parts = split_payload(c.payload);
    EXPECT_EQ(parts.from, c.from);
    EXPECT_EQ(parts.body, c.body);
  }
}

}  // namespace
}  // namespace kiv
