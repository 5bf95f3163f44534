// The frame of direct delivery: one message as one length-prefixed frame,
// one frame per TCP connection.
//
//   frame   = length (4 bytes, big-endian) payload
//   payload = body "\n"                                  (no sender)
//           | "__REPLY_TO__:" sender "\n" body "\n"
//
// Thread safety: pure functions, and writes on a stream the caller owns.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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

// Writes the frame of one message to a connected stream, in full. A payload
// too long for the length field is refused (std::errc::message_size) before
// any byte is written; otherwise the first I/O error is returned, or
// std::errc::timed_out after kFrameStallLimit without progress, and the peer
// may have received a part.
std::expected<void, std::error_code> write_message(TcpStream& stream, std::string_view from,
                                                   std::string_view body);

}  // namespace kiv
