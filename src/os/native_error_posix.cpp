/*
 * Both last-error readers take errno as it stands, so call them before another call overwrites it.
 */
#include "os/native_error.h"

#include <cerrno>

namespace kiv {

std::error_code native_error(int code) {
  return {code, std::generic_category()};
}

std::error_code last_system_error() {
  return native_error(errno);
}

std::error_code last_socket_error() {
  return native_error(errno);
}

}  // namespace kiv
