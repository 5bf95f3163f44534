// What every executable of the project (murl, the suite) sets up for its
// process before anything else runs, in one call from main:
//
// - The standard streams become byte streams. The Windows C runtime opens
//   them in text mode: every "\n" written goes out as "\r\n", and reading
//   folds "\r\n" and stops at Ctrl-Z. Tools that drive a libtest executable
//   parse its report with a bare line feed, callers of murl read its JSON
//   lines the same way on every platform, and a message piped to murl is
//   taken byte for byte. POSIX streams are bytes already.
// - A write to a pipe whose reader went away reports EPIPE instead of ending
//   the process with SIGPIPE (POSIX; Windows has no such signal), whatever
//   disposition the process inherited, so the program decides how it ends
//   and an operation is never cut off half-way by its output.
// - The command line is read as UTF-8. On POSIX the arguments are argv as
//   the caller passed them: bytes, UTF-8 by convention, and not checked
//   here. On Windows argv holds the arguments converted to the ANSI code
//   page, which loses every character it cannot show; the arguments are
//   read again as UTF-16 (the form Windows keeps) and converted, so that
//   text means the same on every platform. An argument that is not valid
//   UTF-16 (it holds an unpaired surrogate) has no UTF-8 form and is
//   refused.
//
// Platform layer: process_setup_posix.cpp, process_setup_windows.cpp.
//
// Thread safety: call once, from main, before any other thread exists and
// before anything reads or writes the standard streams.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace kiv {

// Prepares the process as above. Answers every argument as UTF-8, the
// program name first; or the message that says which argument could not be
// converted, for example
//   argument 2 is not valid Unicode: "a\u{d800}"
std::expected<std::vector<std::string>, std::string> prepare_process(int argc, char** argv);

}  // namespace kiv
