#include <arpa/inet.h>

#include "store/socket_address.h"

namespace kiv {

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

}  // namespace kiv
