// The console that standard output goes to, for programs that colour what
// they write.
//
// Asking is free of side effects: stdout_is_terminal only looks. A program
// that decides to colour calls enable_terminal_escapes once, before writing
// escapes, because a Windows console shows ANSI escapes as text unless its
// mode says otherwise.
//
// Platform layer: terminal_posix.cpp, terminal_windows.cpp; CMake compiles
// one of them.
//
// Thread safety: both functions may be called from any thread.
#pragma once

namespace base {

// Whether standard output is a terminal (a console on Windows).
bool stdout_is_terminal();

// Makes the terminal behind standard output interpret ANSI escape sequences
// (colours). Returns whether it does now; a POSIX terminal always does.
bool enable_terminal_escapes();

}  // namespace base
