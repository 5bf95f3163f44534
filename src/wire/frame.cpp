#include "wire/frame.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "os/tcp.h"
#include "wire/ack_frame.h"

namespace kiv {

std::optional<std::string> build_frame_of(std::initializer_list<std::string_view> pieces) {
  // Sizes are compared before anything is copied, so an oversized body
  // costs no allocation.
  std::size_t payload_size = 0;
  for (const auto piece : pieces) {
    if (piece.size() > std::numeric_limits<std::uint32_t>::max() - payload_size)
      return std::nullopt;
    payload_size += piece.size();
  }
  const auto length = static_cast<std::uint32_t>(payload_size);
  std::string frame;
  frame.reserve(4 + payload_size);
  for (int shift = 24; shift >= 0; shift -= 8) {
    frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
  for (const auto piece : pieces) {
    frame.append(piece);
  }
  return frame;
}

std::optional<std::string> build_frame(std::string_view from, std::string_view body) {
  if (!from.empty()) {
    return build_frame_of({kReplyToPrefix, from, "\n", body, "\n"});
  }
  // A receiver takes a payload that begins with a header for a header, so
  // an anonymous body that begins like one gets an empty reply-to line in
  // front; any other anonymous body goes out bare, as it always has.
  if (body.starts_with(kReplyToPrefix) || body.starts_with(kAckPrefix)) {
    return build_frame_of({kReplyToPrefix, "\n", body, "\n"});
  }
  return build_frame_of({body, "\n"});
}

std::expected<void, std::error_code> write_message(TcpStream& stream, std::string_view from,
                                                   std::string_view body) {
  const auto frame = build_frame(from, body);
  if (!frame) {
    return std::unexpected(std::make_error_code(std::errc::message_size));
  }
  // Length and payload go out as one buffer through one write loop; the
  // stream keeps no buffer of its own, so nothing is left to flush after it.
  return stream.write_all(*frame, kFrameStallLimit);
}

std::size_t FrameReader::feed(std::string_view bytes) {
  std::size_t taken = 0;
  while (state_ == State::Length && taken < bytes.size()) {
    length_ = (length_ << 8) | static_cast<unsigned char>(bytes[taken++]);
    if (++length_bytes_ == 4) {
      state_ = length_ > max_payload_ ? State::TooLong
               : length_ == 0         ? State::Complete
                                      : State::Payload;
    }
  }
  if (state_ != State::Payload) {
    return taken;
  }
  const std::size_t wanted = length_ - payload_.size();
  const std::size_t here = std::min(wanted, bytes.size() - taken);
  payload_.append(bytes.substr(taken, here));
  if (payload_.size() == length_) {
    state_ = State::Complete;
  }
  return taken + here;
}

PayloadParts split_payload(std::string_view payload) {
  PayloadParts parts{payload.substr(0, 0), payload};
  if (payload.starts_with(kReplyToPrefix)) {
    const auto end_of_line = payload.find('\n', kReplyToPrefix.size());
    if (end_of_line != std::string_view::npos) {
      parts.from = payload.substr(kReplyToPrefix.size(), end_of_line - kReplyToPrefix.size());
      parts.body = payload.substr(end_of_line + 1);
    }
  }
  if (parts.body.ends_with('\n')) {
    parts.body.remove_suffix(1);
  }
  return parts;
}

}  // namespace kiv
