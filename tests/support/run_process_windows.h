// Test support, Windows only: run a program with its UTF-16 command line
// given as it stands, for tests of how a program reads its command line
// (with text that no UTF-8 argv can carry, such as an unpaired surrogate).
// Otherwise as run_process (support/run_process.h).
//
// Thread safety: as run_process.
#pragma once

#include <mutex>
#include <string>

#include "support/run_process.h"

namespace kiv::test_support {

// Runs `program` (a path) with `command_line` (its first word is the
// program's name, as the C runtime expects).
RunResult run_command_line(const std::wstring& program, std::wstring command_line,
                           const RunOptions& options = {});

// Handles become inheritable only for the moment a child is started, under
// this lock, so that a child started by another thread never holds on to a
// pipe of another start (its reader would then wait for that child to end).
std::mutex& inheritance_lock();

// This process's environment with the changes of `options`, as the block
// CreateProcessW takes: sorted by name, case ignored, as Windows keeps it.
std::wstring environment_block(const RunOptions& options);

// `argument` quoted so that the C runtime's splitting gives it back as one
// argument, unchanged.
std::wstring quote_argument(std::wstring_view argument);

}  // namespace kiv::test_support
