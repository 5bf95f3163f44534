// The records of a run: one finished case, the run's counts and kept
// output, and the counts of a listing.
//
// The runner owns the state and changes it; the report formats only read it.
//
// Thread safety: plain values. A CompletedCase is built on the case's own
// thread and then handed, whole, to the thread that writes the report.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/test_desc.h"
#include "harness/time_limits.h"

namespace harness {

enum class CaseResult {
  kOk,
  kFailed,
  kTimedOut,  // passed, but ran to its critical time under --ensure-time
  kIgnored,
};

inline bool is_failure(CaseResult result) {
  return result == CaseResult::kFailed || result == CaseResult::kTimedOut;
}

struct CompletedCase {
  std::size_t id = 0;  // position in the selection
  const TestDesc* desc = nullptr;
  CaseResult result = CaseResult::kOk;
  // Why a case failed without a stop of its own (an expected stop that did
  // not come, or came with another text); empty otherwise.
  std::string failure_note = {};
  // The failure text of the case's stop; empty when it did not stop.
  std::string stop_message = {};
  std::string output = {};  // what the case wrote while captured, stop report included
  std::optional<ExecTime> exec_time = {};  // how long it ran; none when it did not run
};

// A case's name and the output the report shows under it.
struct CaseOutput {
  std::string_view name;
  std::string output;
};

struct RunState {
  std::size_t total = 0;  // selected cases
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t measured = 0;  // benchmarks run; there are none
  std::size_t filtered_out = 0;
  bool display_output = false;            // the successes section is wanted
  std::vector<CaseOutput> failures;       // every failed case, in the order they finished
  std::vector<CaseOutput> time_failures;  // every case failed for its time, likewise
  std::vector<CaseOutput> successes;      // with display_output, every passed case, likewise
  std::optional<ExecTime> exec_time;      // set when the run is over

  // Counts `done` and keeps what the report needs of it.
  void record(CompletedCase done);
};

struct DiscoveryState {
  std::size_t tests = 0;
  std::size_t benchmarks = 0;
  std::size_t ignored = 0;
};

}  // namespace harness
