// The system's own error numbers as std::error_code, converted here and
// nowhere else, so that every caller (and every test) reads a failure the
// same way on each platform: a code that std::errc names compares equal to
// it, whether errno, GetLastError or WSAGetLastError reported it.
//
// Platform layer: native_error_posix.cpp (errno values are already the
// generic category's), native_error_windows.cpp (a table of the Windows and
// Winsock codes that std::errc names; the others keep their Windows code).
//
// Thread safety: reads the calling thread's last error; pure otherwise.
#pragma once

#include <system_error>

namespace kiv {

// A native error number: an errno value on POSIX, a Windows system error
// code (Winsock's included) on Windows.
std::error_code native_error(int code);

// The error of the calling thread's last failed system call: errno, or
// GetLastError.
std::error_code last_system_error();

// The error of the calling thread's last failed socket call: errno, or
// WSAGetLastError.
std::error_code last_socket_error();

}  // namespace kiv
