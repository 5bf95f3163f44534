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

}  // namespace kiv
