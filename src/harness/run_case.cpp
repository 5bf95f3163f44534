/*
 * Runs one case function and turns what happened into a CompletedCase. The call is made inside a
 * trace scope and, if wanted, a capture scope; an exception becomes a StopInfo, which judge
 * compares with what the descriptor expects. The time limit is consulted last and can only turn a
 * pass into a timeout.
 */
#include "harness/run_case.h"

#include <chrono>
#include <optional>
#include <string>

#include "base/utf8.h"
#include "harness/capture.h"
#include "harness/stop_report.h"
#include "os/stack_trace.h"

namespace harness {
namespace {

// The failure note when the stop (or its absence) does not match what the
// case expects; nullopt when it does.
std::optional<std::string> judge(const TestDesc& desc, const std::optional<StopInfo>& stop) {
  switch (desc.should_panic) {
    case ShouldPanic::kNo:
      if (stop)
        return std::string();
      return std::nullopt;
    case ShouldPanic::kYes:
      if (stop)
        return std::nullopt;
      return "test did not panic as expected";
    case ShouldPanic::kYesWithMessage: {
      const std::string expected = kiv::debug_quoted(desc.expected_panic_message);
      if (!stop)
        return "test did not panic as expected";
      if (!stop->has_message) {
        return "expected panic with string value,\n found non-string value: `" + stop->type_name +
               "`\n     expected substring: " + expected;
      }
      // Part of the message is enough: expecting "overflow" accepts "add overflow in row 3".
      if (stop->message.find(desc.expected_panic_message) != std::string::npos)
        return std::nullopt;
      return "panic did not contain expected string\n      panic message: " +
             kiv::debug_quoted(stop->message) + "\n expected substring: " + expected;
    }
  }
  return std::nullopt;
}

}  // namespace

CompletedCase run_case(std::size_t id, const TestDesc& desc, TestFn fn, bool capture,
                       const TimeOptions* time_limits) {
  CompletedCase done{.id = id, .desc = &desc};
  std::optional<StopInfo> stop;
  {
    // Declared ahead of the trace scope and so destroyed after it; the enclosing braces end the
    // capture before the result is judged.
    std::optional<CaptureScope> scope;
    if (capture)
      scope.emplace(done.output);
    kiv::ThrowTraceScope trace(stop_reports_show_backtrace());
    const auto started = std::chrono::steady_clock::now();
    try {
      fn();
    } catch (...) {
      stop = describe_current_exception();
      write_stop_report(desc.name, *stop);
    }
    // Taken after the handler, so the time of a stopped case includes writing its stop report.
    done.exec_time = std::chrono::steady_clock::now() - started;
  }
  // Also kept when the stop was expected, so a passed case can carry a message.
  if (stop)
    done.stop_message = stop->message;
  auto note = judge(desc, stop);
  done.result = note ? CaseResult::kFailed : CaseResult::kOk;
  if (note) {
    done.failure_note = std::move(*note);
  } else if (time_limits && time_limits->error_on_excess &&
             time_limits->is_critical(desc, *done.exec_time)) {
    // Only a case that passed fails for its time: a case that failed on its
    // own keeps its own reason.
    done.result = CaseResult::kTimedOut;
  }
  return done;
}

}  // namespace harness
