// Windows only: Winsock started before the first socket of the process, and
// the one socket setting both socket owners need.
//
// Thread safety: starts Winsock once, whichever thread asks first.
#pragma once

#include <cstdint>
#include <system_error>

namespace kiv {

// Starts Winsock for the life of the process (once; later calls give the
// first call's answer). Must come before the first socket.
std::error_code ensure_winsock();

// Puts a socket (a SOCKET) into non-blocking mode.
std::error_code make_non_blocking(std::uintptr_t socket);

}  // namespace kiv
