// Windows only: Winsock started before the first socket of the process.
//
// Thread safety: starts Winsock once, whichever thread asks first.
#pragma once

#include <system_error>

namespace kiv {

// Starts Winsock for the life of the process (once; later calls give the
// first call's answer). Must come before the first socket.
std::error_code ensure_winsock();

}  // namespace kiv
