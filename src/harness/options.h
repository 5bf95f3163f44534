// What a command line asks of the harness, once it has been read and checked.
//
// Thread safety: a plain value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

  // The unstable features. The parser accepts them only with the unstable
  // setting on; the run refuses them until they are built.
  bool allow_unstable = false;
  bool force_run_in_process = false;
  bool exclude_should_panic = false;
  bool fail_fast = false;
  bool report_time = false;
  bool ensure_time = false;
  bool shuffle = false;
  std::optional<std::string> shuffle_seed;
};

}  // namespace harness
