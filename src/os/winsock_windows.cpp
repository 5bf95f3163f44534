#include "os/winsock_windows.h"

#include <winsock2.h>

#include "os/native_error.h"

namespace kiv {

std::error_code ensure_winsock() {
  static const int status = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return status == 0 ? std::error_code{} : native_error(status);
}

std::error_code make_non_blocking(std::uintptr_t socket) {
  // FIONBIO is an unsigned constant that the API takes as a long.
  constexpr long kNonBlockingCommand = static_cast<long>(FIONBIO);
  u_long non_blocking = 1;
  return ioctlsocket(static_cast<SOCKET>(socket), kNonBlockingCommand, &non_blocking) == 0
             ? std::error_code{}
             : last_socket_error();
}

}  // namespace kiv
