// The frame of direct delivery: one message as one length-prefixed frame,
// one frame per TCP connection.
//
//   frame   = length (4 bytes, big-endian) payload
//   payload = body "\n"                                  (no sender)
//           | "__REPLY_TO__:" sender "\n" body "\n"
//
// Without a sender, a body that itself begins like a header line is sent
// behind an empty reply-to line ("__REPLY_TO__:" "\n" body "\n"), so that
// no body can name a sender of its choice.
//
// The receiving side reads a frame with FrameReader as bytes arrive and
// splits its payload with split_payload.
//
// Thread safety: pure functions, and writes on a stream the caller owns; a
// FrameReader belongs to one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace kiv {

class TcpStream;

// The line that names the sender at the start of a payload.
inline constexpr std::string_view kReplyToPrefix = "__REPLY_TO__:";

// How long a receiver may take no byte of a frame before the write gives
// up: a receiver that stopped reading must not hold the sender for ever,
// while one that reads slowly still gets a frame of any size.
inline constexpr std::chrono::milliseconds kFrameStallLimit{5000};

// The frame for one message; absent when the payload would not fit the
// 32-bit length.
std::optional<std::string> build_frame(std::string_view from, std::string_view body);

// The frame whose payload is `pieces` one after the other; absent when the
// payload would not fit the 32-bit length.
std::optional<std::string> build_frame_of(std::initializer_list<std::string_view> pieces);

// Writes the frame of one message to a connected stream, in full. A payload
// too long for the length field is refused (std::errc::message_size) before
// any byte is written; otherwise the first I/O error is returned, or
// std::errc::timed_out after kFrameStallLimit without progress, and the peer
// may have received a part.
std::expected<void, std::error_code> write_message(TcpStream& stream, std::string_view from,
                                                   std::string_view body);

// Reads one frame from bytes as they arrive, in pieces of any size. The
// length is checked against the limit as soon as its four bytes are in, so
// an oversized frame is refused before its payload is read or any memory is
// set aside for it; the payload buffer then grows only with the bytes that
// actually arrive, never to the length the peer claims.
class FrameReader {
 public:
  enum class State {
    Length,    // fewer than four bytes so far
    Payload,   // the length is known and within the limit; payload under way
    Complete,  // the whole frame is in
    TooLong,   // the length is above the limit; nothing more is taken
  };

  explicit FrameReader(std::uint32_t max_payload) : max_payload_(max_payload) {}

  // Takes bytes from the front of `bytes` and returns how many it took:
  // never a byte past the end of the frame, and none once it is Complete or
  // TooLong.
  std::size_t feed(std::string_view bytes);

  State state() const { return state_; }
  // Bytes taken so far, the length field included.
  std::size_t received() const { return length_bytes_ + payload_.size(); }
  // The length the frame declares; 0 until its four bytes are in.
  std::uint32_t declared_length() const { return length_; }
  // The payload read so far; the whole payload once Complete.
  const std::string& payload() const { return payload_; }
  // Hands the payload over without a copy; the reader holds none after.
  std::string take_payload() { return std::move(payload_); }

 private:
  std::uint32_t max_payload_;
  State state_ = State::Length;
  std::size_t length_bytes_ = 0;
  std::uint32_t length_ = 0;
  std::string payload_;
};

// A payload taken apart: the sender of the reply-to line (empty without
// one) and the body without the single line feed that ends it. Views into
// the payload.
struct PayloadParts {
  std::string_view from;
  std::string_view body;
};

// A payload that starts with kReplyToPrefix and holds a line feed names its
// sender on that first line; any other payload is all body. A body that
// itself begins with the prefix cannot be told from a header when the
// sender is empty; that is the wire format's own ambiguity.
PayloadParts split_payload(std::string_view payload);

}  // namespace kiv
