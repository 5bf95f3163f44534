// The ids of this process and of its parent, as an agent writes them into
// its info record.
//
// Platform layer: process_self_posix.cpp (getpid, getppid),
// process_self_windows.cpp (GetCurrentProcessId, a process snapshot).
//
// Thread safety: no state; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace kiv {

std::uint32_t current_process_id();

// Absent when the system cannot tell.
std::optional<std::uint32_t> parent_process_id();

}  // namespace kiv
