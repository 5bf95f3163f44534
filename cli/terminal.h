// The terminal around murl: whether its standard streams are one, and what
// a person types there to end the message murl reads.
//
// Asking is free of side effects. A program that decides to colour calls
// enable_terminal_escapes once, before writing escapes, because a Windows
// console shows ANSI escapes as text unless its mode says otherwise.
//
// Platform layer: terminal_posix.cpp, terminal_windows.cpp.
//
// Thread safety: any thread.
#pragma once

#include <string_view>

namespace murl_cli {

// Whether standard output is a terminal (a console on Windows).
bool stdout_is_terminal();

// Whether standard input is a terminal, so a person is typing the message.
bool stdin_is_terminal();

// Makes the terminal behind standard output interpret ANSI escape sequences
// (colours). Returns whether it does now; a POSIX terminal always does.
bool enable_terminal_escapes();

// The keys that end typed input: "Ctrl-D" on POSIX, "Ctrl-Z and Enter" on
// Windows.
std::string_view end_of_input_keys();

}  // namespace murl_cli
