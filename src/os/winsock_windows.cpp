#include "os/winsock_windows.h"

#include <winsock2.h>

namespace kiv {

std::error_code ensure_winsock() {
  static const int status = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return status == 0 ? std::error_code{} : std::error_code{status, std::system_category()};
}

std::error_code socket_error(int code) {
  switch (code) {
    case WSAECONNREFUSED:
      return std::make_error_code(std::errc::connection_refused);
    case WSAECONNRESET:
      return std::make_error_code(std::errc::connection_reset);
    case WSAECONNABORTED:
      return std::make_error_code(std::errc::connection_aborted);
    case WSAETIMEDOUT:
      return std::make_error_code(std::errc::timed_out);
    case WSAENETUNREACH:
      return std::make_error_code(std::errc::network_unreachable);
    case WSAEHOSTUNREACH:
      return std::make_error_code(std::errc::host_unreachable);
    case WSAEADDRNOTAVAIL:
      return std::make_error_code(std::errc::address_not_available);
    case WSAESHUTDOWN:
      return std::make_error_code(std::errc::broken_pipe);
    default:
      return {code, std::system_category()};
  }
}

std::error_code last_socket_error() {
  return socket_error(WSAGetLastError());
}

}  // namespace kiv
