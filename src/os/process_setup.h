// What murl sets up for its process before anything else runs.
//
// Platform layer: process_setup_posix.cpp, process_setup_windows.cpp.
//
// Thread safety: call once, at start-up, before any other thread exists.
#pragma once

namespace murl_cli {

// On POSIX, a write to a pipe whose reader went away reports EPIPE instead
// of ending the process with SIGPIPE, so that murl decides how it ends
// (kClosedPipe) whatever the disposition it inherited, and an operation is
// never cut off half-way by its output. Windows has no such signal.
void prepare_process();

}  // namespace murl_cli
