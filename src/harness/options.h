// What a command line asks of the harness, once it has been read and checked.
//
// Thread safety: a plain value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/time_limits.h"

namespace harness {

enum class ColorConfig { kAuto, kAlways, kNever };

enum class OutputFormat { kPretty, kTerse, kJson, kJunit };

// What becomes of the cases marked ignored.
enum class RunIgnored {
  kNo,    // stay selected, reported as ignored
  kYes,   // run like the others
  kOnly,  // only they remain, and they run
};

struct TestOpts {
  bool list = false;
  std::vector<std::string> filters;
  bool filter_exact = false;
  std::vector<std::string> skip;
  RunIgnored run_ignored = RunIgnored::kNo;
  bool run_tests = true;  // false with --bench alone: every case is reported as ignored
  bool bench_benchmarks = false;
  std::optional<std::string> logfile;
  bool nocapture = false;
  ColorConfig color = ColorConfig::kAuto;
  OutputFormat format = OutputFormat::kPretty;
  bool display_output = false;              // --show-output
  std::optional<std::size_t> test_threads;  // never 0

  // The unstable features; the parser accepts them only with the unstable
  // setting on.
  bool allow_unstable = false;
  bool exclude_should_panic = false;  // leave out the cases that expect a stop
  bool fail_fast = false;             // start no case after the first failure
  // Set by --report-time or --ensure-time: each result shows its time,
  // and with --ensure-time a case over its critical time fails.
  std::optional<TimeOptions> time_options;
  bool shuffle = false;                       // --shuffle or --shuffle-seed
  std::optional<std::uint64_t> shuffle_seed;  // from --shuffle-seed only
};

}  // namespace harness
