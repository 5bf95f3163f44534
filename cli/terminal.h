// Whether standard output is a terminal, to decide on colour.
//
// Platform layer: terminal_posix.cpp, terminal_windows.cpp (which also turns
// on ANSI escape handling for the console when it can).
#pragma once

namespace murl_cli {

bool stdout_is_terminal();

}  // namespace murl_cli
