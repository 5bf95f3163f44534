// Running the selected cases on worker threads.
//
// Each case runs on a thread of its own that bears its name; at most
// `threads` run at once; they start in selection order and are reported in
// the order they finish. With one thread, each case starts only after the
// previous one was reported. With several, a case still running after
// `warn_after` is announced once. With `fail_fast`, no case starts after
// the first failure; the cases already running finish and are reported.
//
// The calling thread alone calls the events, so whoever writes the report
// needs no lock. Once an event fails, no further case starts and no further
// event is called; the cases still running are waited for, and the failure
// is returned.
//
// Thread safety: call from one thread; it owns every worker it starts.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "harness/io_error.h"
#include "harness/run_state.h"
#include "harness/selection.h"
#include "harness/time_limits.h"

namespace harness {

struct ScheduleConfig {
  std::size_t threads = 1;  // at least 1
  bool capture = true;
  bool force_ignore = false;  // report every case as ignored without running it
  bool fail_fast = false;
  std::chrono::seconds warn_after{60};
  std::optional<TimeOptions> time_limits;  // judged by each case (see run_case.h)
};

struct RunEvents {
  std::function<IoResult(const TestDesc&)> starting;  // just before the case runs
  std::function<IoResult(const TestDesc&)> long_running;
  std::function<IoResult(CompletedCase)> finished;
};

IoResult run_cases(const std::vector<SelectedCase>& cases, const ScheduleConfig& config,
                   const RunEvents& events);

}  // namespace harness
