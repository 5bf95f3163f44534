#include "wire/ack_frame.h"

#include <charconv>

#include "base/random_id.h"
#include "wire/frame.h"

namespace kiv {
namespace {

constexpr std::size_t kMessageIdLength = 32;
// Enough digits for any version a header will carry; more is no number.
constexpr std::size_t kMaxVersionDigits = 9;

// The line that starts at `at`, without its line feed; absent when no line
// feed ends it.
std::optional<std::string_view> line_at(std::string_view text, std::size_t at) {
  const auto end = text.find('\n', at);
  if (end == std::string_view::npos)
    return std::nullopt;
  return text.substr(at, end - at);
}

}  // namespace

std::optional<AckAnswer> ack_answer(char byte) {
  switch (byte) {
    case static_cast<char>(AckAnswer::Accepted):
    case static_cast<char>(AckAnswer::NotMine):
    case static_cast<char>(AckAnswer::TooLarge):
    case static_cast<char>(AckAnswer::Busy):
      return static_cast<AckAnswer>(byte);
    default:
      return std::nullopt;
  }
}

std::string new_message_id() {
  return random_hex_id();
}

bool is_message_id(std::string_view text) {
  if (text.size() != kMessageIdLength)
    return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  }
  return true;
}

std::optional<std::string> build_ack_frame(std::string_view message_id, std::string_view target,
                                           std::string_view from, std::string_view body) {
  // A line feed would end the header line early and let the rest pass for
  // another target or sender.
  if (!is_message_id(message_id) || target.find('\n') != std::string_view::npos ||
      from.find('\n') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string version = std::to_string(kAckVersion);
  return build_frame_of({kAckPrefix, version, " ", message_id, " ", target, "\n", kReplyToPrefix,
                         from, "\n", body, "\n"});
}

std::expected<AckPayload, AckParseError> parse_ack_payload(std::string_view payload) {
  if (!payload.starts_with(kAckPrefix))
    return std::unexpected(AckParseError::NotAcknowledged);
  const auto header = line_at(payload, 0);
  if (!header)
    return std::unexpected(AckParseError::Malformed);

  AckPayload parts{};
  std::string_view rest = header->substr(kAckPrefix.size());
  const auto version_end = rest.find(' ');
  const std::string_view digits = rest.substr(0, version_end);
  if (digits.empty() || digits.size() > kMaxVersionDigits ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::unexpected(AckParseError::Malformed);
  }
  (void)std::from_chars(digits.data(), digits.data() + digits.size(), parts.version);
  // A later version may lay out the rest differently, so nothing after the
  // number is judged by this version's rules.
  if (parts.version != kAckVersion)
    return std::unexpected(AckParseError::UnsupportedVersion);
  if (version_end == std::string_view::npos)
    return std::unexpected(AckParseError::Malformed);

  rest.remove_prefix(version_end + 1);
  parts.message_id = rest.substr(0, kMessageIdLength);
  if (!is_message_id(parts.message_id) || rest.size() <= kMessageIdLength ||
      rest[kMessageIdLength] != ' ') {
    return std::unexpected(AckParseError::Malformed);
  }
  parts.target = rest.substr(kMessageIdLength + 1);

  const std::size_t reply_at = header->size() + 1;
  const auto reply = line_at(payload, reply_at);
  if (!reply || !reply->starts_with(kReplyToPrefix))
    return std::unexpected(AckParseError::Malformed);
  parts.from = reply->substr(kReplyToPrefix.size());

  parts.body = payload.substr(reply_at + reply->size() + 1);
  if (parts.body.ends_with('\n'))
    parts.body.remove_suffix(1);
  return parts;
}

}  // namespace kiv
