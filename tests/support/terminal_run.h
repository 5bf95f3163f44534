// Test support: run an executable as a person would, at a terminal.
//
// The child's standard input and output are a new pseudo-terminal, its
// standard error a pipe. `typed` is typed at the terminal and followed by
// the end-of-input key (Ctrl-D), so a child that reads standard input sees
// the text and then its end. What the terminal shows (the child's output
// and the echo of the typing, with the terminal's "\r\n" turned back into
// "\n") comes back as `screen`. The wait is bounded, as in run_process.
//
// Thread safety: each call is independent.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::test_support {

struct TerminalRun {
  int exit_code = -1;  // -1 when a signal ended the child or it timed out
  bool timed_out = false;
  std::string screen;
  std::string err;
};

// Runs argv[0] (a path) with `argv`; `env` sets (a value) or removes
// (nullopt) variables of a copy of this process's environment. Throws
// std::runtime_error when the terminal or the child cannot be made.
TerminalRun run_in_terminal(const std::vector<std::string>& argv,
                            const std::map<std::string, std::optional<std::string>>& env,
                            const std::string& typed = "",
                            std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace kiv::test_support
