// The acknowledged frame: the frame of direct delivery (frame.h) with one
// header line in front, for receivers that say in their info record that
// they speak it. The receiver answers with one byte, then closes.
//
//   payload = "__MURL_ACK__:" version " " message-id " " target "\n"
//             "__REPLY_TO__:" sender "\n"          (always; the sender may be empty)
//             body "\n"
//
// The version is 1. The message id is 32 lower-case hex digits (128 random
// bits) that the sender chose; a message queued after a failed attempt
// keeps it, so a reader can tell the two copies for one. The target is the
// rest of its line: ids may hold spaces, and an id or sender holding a line
// feed is never sent in this form.
//
// Thread safety: pure functions, except new_message_id (draws randomness).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// The first bytes of an acknowledged payload.
inline constexpr std::string_view kAckPrefix = "__MURL_ACK__:";
// The version this side speaks, and advertises as `ack_version`.
inline constexpr std::uint32_t kAckVersion = 1;

// The receiver's one-byte answer. Anything else, or no byte at all, means
// the message was not taken.
enum class AckAnswer : char {
  Accepted = 'A',  // committed to the receiver's journal
  NotMine = 'N',   // the header names another target than the receiver
  TooLarge = 'L',  // above what the receiver accepts; it may answer unread
  Busy = 'B',      // the receiver could not commit in time
};

// The answer that `byte` stands for; absent for any other byte.
std::optional<AckAnswer> ack_answer(char byte);

// A fresh message id: 32 lower-case hex digits, 128 random bits.
std::string new_message_id();

// Exactly 32 lower-case hex digits.
bool is_message_id(std::string_view text);

// The whole frame (length and payload) of one message in the acknowledged
// form. Absent when it cannot be sent so: a message id of the wrong form, a
// target or sender holding a line feed, or a payload too long for the
// 32-bit length.
std::optional<std::string> build_ack_frame(std::string_view message_id, std::string_view target,
                                           std::string_view from, std::string_view body);

// An acknowledged payload taken apart. Views into the payload; the body
// without the single line feed that ends it.
struct AckPayload {
  std::uint32_t version;
  std::string_view message_id;
  std::string_view target;
  std::string_view from;
  std::string_view body;
};

enum class AckParseError {
  NotAcknowledged,     // no kAckPrefix: a frame of the plain form (split_payload)
  UnsupportedVersion,  // the prefix and a version number other than kAckVersion
  Malformed,           // the prefix, but the header does not follow the form
};

// Takes apart a payload a receiver read in full.
std::expected<AckPayload, AckParseError> parse_ack_payload(std::string_view payload);

}  // namespace kiv
