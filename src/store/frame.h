// Direct delivery: one message to a registered agent as one length-prefixed
// frame over a TCP connection of its own.
//
//   frame   = length (4 bytes, big-endian) payload
//   payload = body "\n"                                  (no sender)
//           | "__REPLY_TO__:" sender "\n" body "\n"
//
// Thread safety: safe from any thread; blocks for the connect (at most
// kDeliveryConnectTimeout) and the writes.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kiv {

class TcpStream;

inline constexpr std::chrono::milliseconds kDeliveryConnectTimeout{2000};

// The frame for one message; absent when the payload would not fit the
// 32-bit length.
std::optional<std::string> build_frame(std::string_view from, std::string_view body);

// Writes the frame of one message to a connected stream, in full. A payload
// too long for the length field is refused (std::errc::message_size) before
// any byte is written; otherwise the first I/O error is returned and the
// peer may have received a part.
std::expected<void, std::error_code> write_message(TcpStream& stream, std::string_view from,
                                                   std::string_view body);

// True when the whole frame was written to the target's registered address.
// After a failed connection the target's registry row is removed when its
// pid is known and not alive. Never throws.
bool deliver_direct(std::string_view target, std::string_view from, std::string_view body,
                    const std::filesystem::path& murlery);

}  // namespace kiv
