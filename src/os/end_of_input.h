// What a person types at the terminal to end the message murl reads from
// standard input.
//
// Platform layer: end_of_input_posix.cpp, end_of_input_windows.cpp.
//
// Thread safety: any thread.
#pragma once

#include <string_view>

namespace kiv {

// "Ctrl-D" on POSIX, "Ctrl-Z and Enter" on Windows.
std::string_view end_of_input_keys();

}  // namespace kiv
