// A run of the selected cases with its report: the runner.
//
// Selects the cases, puts them into the order of the shuffle seed when
// asked, writes the report through the chosen format as the cases start and
// finish, keeps the run state (counts, failures, captured
// output), writes the log when asked and ends with the summary.
//
// Thread safety: call from one thread. The cases run on worker threads of
// their own (see scheduler.h); only the calling thread writes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <expected>
#include <span>

#include "harness/io_error.h"
#include "harness/options.h"
#include "harness/test_desc.h"

namespace harness {

struct ConsoleConfig {
  std::FILE* stream = stdout;  // where the report goes
  bool use_color = false;
  std::size_t threads = 1;  // at most this many cases at once; at least 1
  std::chrono::seconds warn_after{60};
};

// Whether every selected case passed, or the first failed write (of the
// report or the log). `opts.format` must have a formatter (see formatter.h).
std::expected<bool, IoError> run_tests_console(const TestOpts& opts,
                                               std::span<const TestDescAndFn> table,
                                               const ConsoleConfig& config);

}  // namespace harness
