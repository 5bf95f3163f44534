/*
 * Sorts a finished case into the run's counts and lists, moving its output rather than copying it.
 */
#include "harness/run_state.h"

#include <utility>

namespace harness {

void RunState::record(CompletedCase done) {
  switch (done.result) {
    case CaseResult::kOk:
      ++passed;
      if (display_output)
        successes.push_back({done.desc->name, std::move(done.output)});
      break;
    case CaseResult::kFailed:
      ++failed;
      // The note has to be added before the output is moved into the failures list.
      if (!done.failure_note.empty())
        done.output += "note: " + done.failure_note;
      failures.push_back({done.desc->name, std::move(done.output)});
      break;
    case CaseResult::kTimedOut:
      ++failed;
      time_failures.push_back({done.desc->name, std::move(done.output)});
      break;
    case CaseResult::kIgnored:
      ++ignored;
      break;
  }
}

}  // namespace harness
