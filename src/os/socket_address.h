// Numeric socket addresses as agents register them:
//
//   a.b.c.d:port                 dotted IPv4 address
//   [ipv6]:port                  bracketed IPv6 address
//   [ipv6%scope]:port            with a numeric scope (interface index)
//
// The port is decimal, 0 to 65535. Nothing is ever resolved: a host name, an
// interface name as scope or any other text does not parse.
//
// The IP literal itself is read by the system's inet_pton (native_socket.cpp);
// the brackets, scope and port are read here, the same everywhere.
//
// Thread safety: pure functions and plain values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct SocketAddress {
  enum class Family { V4, V6 };
  Family family = Family::V4;
  // Network byte order; V4 uses the first four bytes.
  std::array<std::uint8_t, 16> ip{};
  std::uint16_t port = 0;
  std::uint32_t scope_id = 0;  // V6 only

  bool operator==(const SocketAddress&) const = default;
};

// The address named by `text`, or absent when it is not exactly one of the
// forms above.
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// The text form of `address` that parse_socket_address reads back to the
// same address: "a.b.c.d:port", or "[ipv6]:port" with "%scope" inside the
// brackets when the scope is not 0. The form agents put in the registry.
std::string format_socket_address(const SocketAddress& address);

// Reads a bare IP literal of `family` (no brackets, scope or port) into
// `ip`; false when it is not one.
bool parse_ip_literal(SocketAddress::Family family, const std::string& text,
                      std::array<std::uint8_t, 16>& ip);

// The system's text for the IP of `address` (inet_ntop), without brackets,
// scope or port.
std::string format_ip_literal(const SocketAddress& address);

}  // namespace kiv
