// The program's command line as UTF-8 text, taken once at start-up by each
// executable.
//
// On POSIX the arguments are argv as the caller passed them: bytes, UTF-8
// by convention, and not checked here. On Windows argv holds the arguments
// converted to the ANSI code page, which loses every character it cannot
// show; the arguments are read again as UTF-16 (the form Windows keeps) and
// converted to UTF-8, so that text means the same on every platform. An
// argument that is not valid UTF-16 (it holds an unpaired surrogate) has no
// UTF-8 form and is refused.
//
// Platform layer: command_line_posix.cpp, command_line_windows.cpp; CMake
// compiles one of them.
//
// Thread safety: reads only what the process was started with; call from
// any thread.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace base {

// Every argument, the program name first, as UTF-8; or the message that
// says which argument could not be converted, for example
//   argument 2 is not valid Unicode: "a\u{d800}"
std::expected<std::vector<std::string>, std::string> utf8_arguments(int argc, char** argv);

}  // namespace base
