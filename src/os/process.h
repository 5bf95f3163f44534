// Process probes: is a process with this id there, and end it by force.
//
// Platform layer: process_posix.cpp (kill(2); ids 0 and above INT32_MAX are
// never passed to it, since kill treats them as process groups or every
// process), process_windows.cpp (OpenProcess, TerminateProcess, CloseHandle).
//
// Thread safety: no state; safe from any thread.
#pragma once

#include <cstdint>

namespace kiv {

// True exactly when a process with this id exists and the caller may query
// it. Every failure reads as not alive.
bool process_alive(std::uint32_t pid);

// Ends the process at once (exit code 1 on Windows, SIGKILL on POSIX) without
// waiting; every failure is ignored.
void terminate_process(std::uint32_t pid);

}  // namespace kiv
