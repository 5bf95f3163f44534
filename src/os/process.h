// Processes: this one's ids, and probes of others by id (is it there, end
// it by force), as agents record them and the core checks them.
//
// Platform layer: process_posix.cpp (getpid, getppid, /proc/PID/stat,
// kill(2); ids 0 and above INT32_MAX are never passed to kill, which treats
// them as process groups or every process), process_windows.cpp (GetCurrentProcessId, a
// process snapshot, OpenProcess, TerminateProcess).
//
// Thread safety: no state; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kiv {

std::uint32_t current_process_id();

// The id of the process that started this one; absent when the system
// cannot tell.
std::optional<std::uint32_t> parent_process_id();

// This process's parent, the parent's parent and so on, nearest first, at
// most `limit` of them; the walk stops where the system cannot tell (on
// POSIX without /proc, after the parent) and before init, which adopts
// every orphan.
std::vector<std::uint32_t> ancestor_process_ids(std::size_t limit = 64);

// True exactly when a process with this id exists and the caller may query
// it. Every failure reads as not alive.
bool process_alive(std::uint32_t pid);

// Ends the process at once (exit code 1 on Windows, SIGKILL on POSIX) without
// waiting; every failure is ignored.
void terminate_process(std::uint32_t pid);

}  // namespace kiv
