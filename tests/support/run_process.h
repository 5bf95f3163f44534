// Test support: run an executable as a child process and collect what it
// prints and how it ends.
//
//   auto result = run_process({exe, "--list"}, {.env = {{"RUST_TEST_THREADS", "1"}}});
//   EXPECT_EQ(result.exit_code, 0);
//   EXPECT_EQ(result.out, "...");
//
// The child gets a copy of this process's environment with the changes of
// `env`, its standard input from `stdin_text` (empty without), and pipes for
// standard output and standard error that are read to their end. The wait
// is bounded: a child still running after `timeout` is killed, and the
// result says so.
//
// Platform layer: run_process_posix.cpp (posix_spawn, poll),
// run_process_windows.cpp (CreateProcessW with a UTF-16 command line, the
// arguments quoted as the C runtime splits them).
//
// Thread safety: each call is independent; calls from several threads at
// once are fine (no child inherits another call's pipes).
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::test_support {

struct RunOptions {
  // Variables to set (a value) or remove (nullopt) in the child's environment.
  std::map<std::string, std::optional<std::string>> env = {};
  std::optional<std::string> stdin_text = {};
  // The child's standard output is a pipe whose reading end is already
  // closed, so every write to it fails with a broken pipe.
  bool stdout_unread = false;
  std::chrono::milliseconds timeout{60'000};
};

struct RunResult {
  int exit_code = -1;   // the exit status (code); -1 when a signal ended the child
  int term_signal = 0;  // the signal that ended the child, or 0
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs argv[0] (a path; PATH is not searched) with `argv`, all UTF-8.
// Throws std::runtime_error when the child cannot be started.
RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace kiv::test_support
