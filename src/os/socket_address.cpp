/*
 * Converts between socket addresses and their text without resolving names. Parsing works from the
 * outside in: the port is cut off at the last colon, then brackets and scope are removed, and what
 * remains goes to parse_ip_literal(). Brackets alone decide the family, and formatting puts the
 * same pieces back together.
 */
#include "os/socket_address.h"

#include <charconv>
#include <limits>

namespace kiv {
namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// A decimal number of digits only: from_chars alone would also take a sign.
template <typename T>
std::optional<T> parse_decimal(std::string_view text) {
  if (!all_digits(text)) {
    return std::nullopt;
  }
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value too large for T is an error, not a wrapped number: "65536" as a 16-bit port is
  // refused, while "007" gives 7.
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  // The port follows the last colon: an IPv6 address has colons of its own,
  // but only inside the brackets.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  const auto port = parse_decimal<std::uint16_t>(text.substr(colon + 1));
  if (!port) {
    return std::nullopt;
  }
  // "[::1%2]:80" splits at index 7 into host "[::1%2]" and port 80. An unbracketed "::1:80" leaves
  // "::1", which is then tried as IPv4 and refused.
  std::string_view host = text.substr(0, colon);

  SocketAddress address;
  address.port = *port;
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) {
      return std::nullopt;
    }
    // Both brackets were checked, so the host has at least two characters and the subtraction
    // cannot wrap.
    host = host.substr(1, host.size() - 2);
    address.family = SocketAddress::Family::V6;
    if (const auto percent = host.find('%'); percent != std::string_view::npos) {
      const auto scope = parse_decimal<std::uint32_t>(host.substr(percent + 1));
      if (!scope) {
        return std::nullopt;
      }
      address.scope_id = *scope;
      host = host.substr(0, percent);
    }
  } else {
    address.family = SocketAddress::Family::V4;
  }
  if (!parse_ip_literal(address.family, std::string(host), address.ip)) {
    return std::nullopt;
  }
  return address;
}

std::string format_socket_address(const SocketAddress& address) {
  const std::string port = std::to_string(address.port);
  if (address.family == SocketAddress::Family::V4) {
    return format_ip_literal(address) + ":" + port;
  }
  std::string text = "[" + format_ip_literal(address);
  if (address.scope_id != 0) {
    text += "%" + std::to_string(address.scope_id);
  }
  return text + "]:" + port;
}

}  // namespace kiv
