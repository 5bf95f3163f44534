// The standard streams as byte streams, set once at start-up by each
// executable.
//
// The Windows C runtime opens standard input, output and error in text mode:
// every "\n" written goes out as "\r\n", and reading folds "\r\n" and stops
// at Ctrl-Z. Tools that drive a libtest executable parse its report with a
// bare line feed, callers of murl read its JSON lines the same way on every
// platform, and a message piped to murl is taken byte for byte; so all
// three streams are switched to binary mode before anything is read or
// written. POSIX streams are bytes already.
//
// Platform layer: standard_streams_posix.cpp, standard_streams_windows.cpp;
// CMake compiles one of them.
//
// Thread safety: call once from the main thread, before any thread uses the
// streams.
#pragma once

namespace base {

void use_binary_standard_streams();

}  // namespace base
