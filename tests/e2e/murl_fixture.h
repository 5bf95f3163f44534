// Test support for the end-to-end tests of murl: the built executable run
// as a child process on a throwaway kiv home.
//
// Thread safety: none; the tests run on one thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/run_process.h"
#include "support/temp_home.h"
#include "support/terminal_run.h"

namespace kiv::test_support {

// A bound on every wait of an end-to-end test, never a speed target.
inline constexpr std::chrono::seconds kWait{20};

// Runs murl on `home` with `args`; the home's variables go to the child
// unless the caller sets them itself.
inline RunResult run_murl(const TempHome& home, std::vector<std::string> args,
                          RunOptions options = {}) {
  args.insert(args.begin(), MURL_EXE);
  for (const auto& [name, value] : home.child_env())
    options.env.try_emplace(name, value);
  return run_process(args, options);
}

class MurlTest : public ::testing::Test {
 protected:
  MurlTest() {
    // Colour and the doctor's warnings must not depend on the terminal or
    // the session the tests run from.
    home_.set_env("MURL", "1");
    home_.set_env("LIVE", std::nullopt);
    home_.set_env("NO_COLOR", std::nullopt);
    home_.set_env("TERM", "xterm");
  }

  // Runs murl on this home with `args`; the home's variables go to the
  // child unless the test sets them itself.
  RunResult murl(std::vector<std::string> args, RunOptions options = {}) const {
    return run_murl(home_, std::move(args), std::move(options));
  }

  // The same, with standard input and output on a terminal.
  TerminalRun murl_at_terminal(std::vector<std::string> args, EnvTable env = {},
                               const std::string& typed = "") const {
    args.insert(args.begin(), MURL_EXE);
    for (const auto& [name, value] : home_.child_env())
      env.try_emplace(name, value);
    return run_in_terminal(args, env, typed);
  }

  TempHome home_{"kiv"};
};

}  // namespace kiv::test_support
