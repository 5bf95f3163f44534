// The request to stop a running agent from outside: SIGINT, SIGTERM and
// SIGHUP (unless ignored from the start, as under nohup) on POSIX; Ctrl-C,
// Ctrl-Break and the console window closing on Windows. The handlers only
// set a flag; the agent's loops look at it and stop cleanly in their own
// time.
//
// A reader of the output that went away is no stop signal: prepare_process
// (process_setup.h) has already made it a failed write.
//
// The flag is in stop_signal.cpp; the platform layer installs the handlers:
// stop_signal_posix.cpp (sigaction), stop_signal_windows.cpp
// (SetConsoleCtrlHandler).
//
// Thread safety: any thread (and a signal handler) may request; any thread
// may ask. The flag is a lock-free atomic.
#pragma once

#include <chrono>

namespace kiv {

// A handler cannot wake a waiting thread: threads that wait look at the
// flag this often.
inline constexpr std::chrono::milliseconds kStopFlagPoll{50};

// Installs the handlers once for the process; later calls do nothing.
void install_stop_handlers();

bool stop_requested();

// What the handlers do; also for the agent's own reasons to stop (a poison
// file, a failed output).
void request_stop();

}  // namespace kiv
