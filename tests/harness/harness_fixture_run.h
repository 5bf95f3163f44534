// Shared by the harness's end-to-end tests: running the fixture program
// (harness_fixture.cpp) as a child process, and the report's fixed parts.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace harness_test {

using kiv::test_support::RunOptions;
using kiv::test_support::RunResult;

inline constexpr int kFixtureCases = 328;
inline const std::string kFixture = HARNESS_FIXTURE;

// Runs the fixture with `args`. The variables that steer the harness are
// removed unless the test sets them, so the caller's environment (which may
// well set RUST_BACKTRACE) never leaks in.
inline RunResult run_fixture(std::vector<std::string> args, RunOptions options = {}) {
  args.insert(args.begin(), kFixture);
  for (const char* name :
       {"RUST_TEST_THREADS", "RUST_TEST_NOCAPTURE", "RUST_BACKTRACE", "RUSTC_BOOTSTRAP",
        "RUST_TEST_TIME_UNIT", "RUST_TEST_TIME_INTEGRATION", "RUST_TEST_TIME_DOCTEST"}) {
    options.env.try_emplace(name, std::nullopt);
  }
  return kiv::test_support::run_process(args, options);
}

// The same with the unstable options allowed: RUSTC_BOOTSTRAP=1 and
// -Z unstable-options first.
inline RunResult run_unstable(std::vector<std::string> args, RunOptions options = {}) {
  args.insert(args.begin(), "-Zunstable-options");
  options.env["RUSTC_BOOTSTRAP"] = "1";
  return run_fixture(std::move(args), std::move(options));
}

inline std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args)
    text += arg + " ";
  return text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The report with its varying parts fixed: the run time becomes T, thread
// ids TID, and source positions in the fixture L:C.
inline std::string stable(const std::string& report) {
  std::string text =
      std::regex_replace(report, std::regex(R"(finished in \d+\.\d\ds)"), "finished in T");
  text = std::regex_replace(text, std::regex(R"(' \(\d+\) panicked)"), "' (TID) panicked");
  return std::regex_replace(text, std::regex(R"(harness_fixture\.cpp:\d+:\d+:)"),
                            "harness_fixture.cpp:L:C:");
}

inline std::string running(int count) {
  return "\nrunning " + std::to_string(count) + (count == 1 ? " test\n" : " tests\n");
}

inline std::string summary(const std::string& word, int passed, int failed, int ignored,
                           int filtered_out) {
  return "test result: " + word + ". " + std::to_string(passed) + " passed; " +
         std::to_string(failed) + " failed; " + std::to_string(ignored) + " ignored; 0 measured; " +
         std::to_string(filtered_out) + " filtered out; finished in T\n\n";
}

inline const std::string kNote =
    "note: run with `RUST_BACKTRACE=1` environment variable to display a backtrace\n";

}  // namespace harness_test
