// Running one case: capture its output, catch its stop, judge the result.
//
// Thread safety: runs on the case's own thread and touches no shared state
// but the standard streams (see capture.h) and the stop report's note flag.
#pragma once

#include <cstddef>

#include "harness/run_state.h"
#include "harness/test_desc.h"
#include "harness/time_limits.h"

namespace harness {

// Runs `fn` on the calling thread. Every exception is caught, so one case's
// stop never ends the run: the stop report goes into the case's output and
// the result follows the case's expected stop. With `capture` off, the
// case's output and stop report go straight to the console. With
// `time_limits` that fail on excess, a case that would pass but ran to its
// critical time is timed out.
CompletedCase run_case(std::size_t id, const TestDesc& desc, TestFn fn, bool capture,
                       const TimeOptions* time_limits = nullptr);

}  // namespace harness
