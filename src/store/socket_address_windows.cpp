#include <winsock2.h>
#include <ws2tcpip.h>

#include "store/socket_address.h"

namespace kiv {

bool parse_ip_literal(SocketAddress::Family family, const std::string& text,
                      std::array<std::uint8_t, 16>& ip) {
  // inet_pton takes only the numeric forms, never a name, which is the rule
  // here. A NUL would end the text early and let trailing bytes pass.
  if (text.find('\0') != std::string::npos) {
    return false;
  }
  const int af = family == SocketAddress::Family::V4 ? AF_INET : AF_INET6;
  return inet_pton(af, text.c_str(), ip.data()) == 1;
}

}  // namespace kiv
