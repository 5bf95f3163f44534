// Windows only: what every socket file of the Windows build needs first:
// Winsock started, and its errors in the form that POSIX code reads.
//
// Thread safety: ensure_winsock starts Winsock once, whichever thread asks
// first; the conversions are pure.
#pragma once

#include <system_error>

namespace kiv {

// Starts Winsock for the life of the process (once; later calls give the
// first call's answer). Must come before the first socket.
std::error_code ensure_winsock();

// A Winsock error as an error code: the ones that std::errc names compare
// equal to it, as errno values do on POSIX, so callers and tests read them
// the same way on every platform; the others keep their Windows code.
std::error_code socket_error(int code);

// socket_error of WSAGetLastError().
std::error_code last_socket_error();

}  // namespace kiv
