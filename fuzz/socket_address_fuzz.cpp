// Fuzzes the parser of registered socket addresses, text that any agent may
// write into the registry. An address it accepts, written back in its plain
// form, must parse to the same address again.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "os/socket_address.h"

namespace {

std::string plain_text(const kiv::SocketAddress& address) {
  char ip[INET6_ADDRSTRLEN] = {};
  const bool v4 = address.family == kiv::SocketAddress::Family::V4;
  if (inet_ntop(v4 ? AF_INET : AF_INET6, address.ip.data(), ip, sizeof ip) == nullptr)
    std::abort();
  const std::string port = ":" + std::to_string(address.port);
  if (v4)
    return ip + port;
  return "[" + std::string(ip) + "%" + std::to_string(address.scope_id) + "]" + port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto address = kiv::parse_socket_address(text);
  if (!address)
    return 0;
  if (text.find('\0') != std::string_view::npos)
    std::abort();
  if (kiv::parse_socket_address(plain_text(*address)) != address)
    std::abort();
  return 0;
}
