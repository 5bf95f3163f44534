// What a person types at the terminal to end the message murl reads from
// standard input.
//
// Platform layer: terminal_posix.cpp, terminal_windows.cpp.
//
// Thread safety: any thread.
#pragma once

#include <string_view>

namespace murl_cli {

// "Ctrl-D" on POSIX, "Ctrl-Z and Enter" on Windows.
std::string_view end_of_input_keys();

}  // namespace murl_cli
