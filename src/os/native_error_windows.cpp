/*
 * Turns Windows and Winsock error numbers into std::error_code by a linear search of one table.
 * Both last-error readers fetch the calling thread's value and pass it through that same search,
 * so they must run before another API call replaces the value.
 */
#include "os/native_error.h"

#include <windows.h>
#include <winsock2.h>

namespace kiv {
namespace {

// Windows codes whose meaning std::errc names. The conversion gives the
// generic code, which compares equal to std::errc as errno values do on
// POSIX; MinGW's system category does not map Windows codes by itself.
struct Mapping {
  int code;
  std::errc condition;
};

// The first match wins, so a code belongs here once. Several codes may share a condition, and the
// original number is then lost: ERROR_FILE_EXISTS and ERROR_ALREADY_EXISTS both come out as
// file_exists.
constexpr Mapping kMappings[] = {
    {ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory},
    {ERROR_PATH_NOT_FOUND, std::errc::no_such_file_or_directory},
    {ERROR_ACCESS_DENIED, std::errc::permission_denied},
    {ERROR_FILE_EXISTS, std::errc::file_exists},
    {ERROR_ALREADY_EXISTS, std::errc::file_exists},
    {ERROR_DIRECTORY, std::errc::not_a_directory},
    {ERROR_DIR_NOT_EMPTY, std::errc::directory_not_empty},
    {ERROR_DISK_FULL, std::errc::no_space_on_device},
    {ERROR_HANDLE_DISK_FULL, std::errc::no_space_on_device},
    {ERROR_NOT_ENOUGH_MEMORY, std::errc::not_enough_memory},
    {ERROR_OUTOFMEMORY, std::errc::not_enough_memory},
    {ERROR_BROKEN_PIPE, std::errc::broken_pipe},
    {ERROR_NO_DATA, std::errc::broken_pipe},
    {WSAEINTR, std::errc::interrupted},
    {WSAEWOULDBLOCK, std::errc::resource_unavailable_try_again},
    {WSAEADDRINUSE, std::errc::address_in_use},
    {WSAEADDRNOTAVAIL, std::errc::address_not_available},
    {WSAECONNREFUSED, std::errc::connection_refused},
    {WSAECONNRESET, std::errc::connection_reset},
    {WSAECONNABORTED, std::errc::connection_aborted},
    {WSAETIMEDOUT, std::errc::timed_out},
    {WSAENETUNREACH, std::errc::network_unreachable},
    {WSAEHOSTUNREACH, std::errc::host_unreachable},
    {WSAESHUTDOWN, std::errc::broken_pipe},
    {WSAEMFILE, std::errc::too_many_files_open},
};

}  // namespace

std::error_code native_error(int code) {
  for (const Mapping& mapping : kMappings) {
    if (mapping.code == code)
      return std::make_error_code(mapping.condition);
  }
  // An unlisted code keeps its number in value(). Zero is unlisted too and gives an error_code
  // that tests false, meaning no error.
  return {code, std::system_category()};
}

std::error_code last_system_error() {
  return native_error(static_cast<int>(GetLastError()));
}

std::error_code last_socket_error() {
  return native_error(WSAGetLastError());
}

}  // namespace kiv
