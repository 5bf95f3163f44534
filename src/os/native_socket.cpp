#include "os/native_socket.h"

#include <cstring>

namespace kiv {

socklen_t to_native(const SocketAddress& address, sockaddr_storage& storage) {
  std::memset(&storage, 0, sizeof storage);
  if (address.family == SocketAddress::Family::V4) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(address.port);
    std::memcpy(&v4.sin_addr, address.ip.data(), 4);
    return sizeof v4;
  }
  auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(address.port);
  std::memcpy(&v6.sin6_addr, address.ip.data(), 16);
  v6.sin6_scope_id = address.scope_id;
  return sizeof v6;
}

SocketAddress from_native(const sockaddr_storage& storage) {
  SocketAddress address;
  if (storage.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
    address.family = SocketAddress::Family::V6;
    std::memcpy(address.ip.data(), &v6.sin6_addr, 16);
    address.port = ntohs(v6.sin6_port);
    address.scope_id = v6.sin6_scope_id;
  } else {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
    std::memcpy(address.ip.data(), &v4.sin_addr, 4);
    address.port = ntohs(v4.sin_port);
  }
  return address;
}

bool parse_ip_literal(SocketAddress::Family family, const std::string& text,
                      std::array<std::uint8_t, 16>& ip) {
  // inet_pton takes only the numeric forms (dotted quad without leading
  // zeros, RFC 4291 text for IPv6), never a name, which is the rule here.
  // A NUL would end the text early for inet_pton and let trailing bytes pass.
  if (text.find('\0') != std::string::npos) {
    return false;
  }
  const int af = family == SocketAddress::Family::V4 ? AF_INET : AF_INET6;
  return inet_pton(af, text.c_str(), ip.data()) == 1;
}

std::string format_ip_literal(const SocketAddress& address) {
  // INET6_ADDRSTRLEN holds the longest form, an IPv4-mapped address included.
  char text[INET6_ADDRSTRLEN] = {};
  const int af = address.family == SocketAddress::Family::V4 ? AF_INET : AF_INET6;
  if (inet_ntop(af, address.ip.data(), text, sizeof text) == nullptr) {
    return {};
  }
  return text;
}

}  // namespace kiv
