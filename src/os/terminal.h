// The console around a program: whether its standard streams are one, for
// programs that colour what they write or prompt a person who types.
//
// Asking is free of side effects: stdout_is_terminal only looks. A program
// that decides to colour calls enable_terminal_escapes once, before writing
// escapes, because a Windows console shows ANSI escapes as text unless its
// mode says otherwise.
//
// Platform layer: terminal_posix.cpp, terminal_windows.cpp; CMake compiles
// one of them.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstddef>
#include <optional>

namespace kiv {

// Whether standard output is a terminal (a console on Windows).
bool stdout_is_terminal();

// Whether standard input is a terminal, so a person may be typing into it.
bool stdin_is_terminal();

// The width in columns of the terminal behind standard output; absent when
// standard output is no terminal or the terminal does not say.
std::optional<std::size_t> stdout_columns();

// Makes the terminal behind standard output interpret ANSI escape sequences
// (colours). Returns whether it does now; a POSIX terminal always does.
bool enable_terminal_escapes();

}  // namespace kiv
