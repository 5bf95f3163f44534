#include "store/frame.h"

#include <cstdint>
#include <limits>

#include "home/process.h"
#include "store/registry.h"
#include "store/socket_address.h"
#include "store/tcp.h"

namespace kiv {
namespace {

constexpr std::string_view kReplyToPrefix = "__REPLY_TO__:";

}  // namespace

std::optional<std::string> build_frame(std::string_view from, std::string_view body) {
  // Sizes are compared before anything is copied, so an oversized body
  // costs no allocation.
  const std::size_t payload_size =
      from.empty() ? body.size() + 1 : kReplyToPrefix.size() + from.size() + 1 + body.size() + 1;
  if (payload_size > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  const auto length = static_cast<std::uint32_t>(payload_size);
  std::string frame;
  frame.reserve(4 + payload_size);
  for (int shift = 24; shift >= 0; shift -= 8) {
    frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
  if (!from.empty()) {
    frame.append(kReplyToPrefix).append(from).push_back('\n');
  }
  frame.append(body).push_back('\n');
  return frame;
}

std::expected<void, std::error_code> write_message(TcpStream& stream, std::string_view from,
                                                   std::string_view body) {
  const auto frame = build_frame(from, body);
  if (!frame) {
    return std::unexpected(std::make_error_code(std::errc::message_size));
  }
  // Length and payload go out as one buffer through one write loop; the
  // stream keeps no buffer of its own, so nothing is left to flush after it.
  return stream.write_all(*frame);
}

bool deliver_direct(std::string_view target, std::string_view from, std::string_view body,
                    const std::filesystem::path& murlery) {
  const auto text = registry_address(target, murlery);
  if (!text) {
    return false;
  }
  // An address that does not parse says nothing about whether the agent is
  // gone, so its row stays.
  const auto address = parse_socket_address(*text);
  if (!address) {
    return false;
  }
  auto stream = TcpStream::connect(*address, kDeliveryConnectTimeout);
  if (!stream) {
    // Only a dead agent loses its row: a live one may just be restarting its
    // listener, and without a known pid there is nothing to judge by.
    const auto pid = registry_pid(target, murlery);
    if (pid && !process_alive(*pid)) {
      (void)registry_remove(target, murlery);
    }
    return false;
  }
  const bool written = write_message(*stream, from, body).has_value();
  stream->close();
  return written;
}

}  // namespace kiv
