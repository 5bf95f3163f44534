// The compact JSON form of large outcome records: a doctor report of 1,000
// checks and a list of 10,000 perches.
#include <benchmark/benchmark.h>

#include <string>

#include "ops/outcomes.h"

namespace kiv::bench {
namespace {

// Builds one large record per call of a benchmark function, before its loop starts, so the timed
// part holds only to_json and the check of its result. Both cases go through serialise, which also
// turns the length of the JSON into a throughput and a counter. The size of the record comes from
// the Arg of the registration.
DoctorOutcome doctor_outcome(int checks) {
  DoctorOutcome outcome{.checks = {}, .pass_count = 0, .warn_count = 0, .fail_count = 0};
  for (int i = 0; i < checks; ++i) {
    outcome.checks.push_back({.name = "perch:agent-" + std::to_string(i),
                              .status = CheckStatus::Warn,
                              .detail = "stale (pid + parent_pid dead)"});
    ++outcome.warn_count;
  }
  return outcome;
}

// Even numbers go online and odd ones offline, so 10,000 perches give two lists of 5,000; pending
// runs from 0 to 16 and starts again.
ListOutcome list_outcome(int perches) {
  ListOutcome outcome;
  for (int i = 0; i < perches; ++i) {
    PerchInfo info{.id = "perch-" + std::to_string(i),
                   .pending = static_cast<std::uint64_t>(i % 17),
                   .state = "listener",
                   .online = i % 2 == 0,
                   .is_live = false};
    (info.online ? outcome.online : outcome.offline).push_back(std::move(info));
  }
  return outcome;
}

template <typename Outcome>
void serialise(benchmark::State& state, const Outcome& outcome) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto json = to_json(outcome);
    // SkipWithError marks the run as failed but does not leave the loop; the break does.
    if (!json) {
      state.SkipWithError("to_json failed");
      break;
    }
    bytes = json->size();
    benchmark::DoNotOptimize(json);
  }
  // The same record is serialised each time, so the last length stands for all: 200 iterations of
  // 50,000 bytes count as 10,000,000.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["json_bytes"] = static_cast<double>(bytes);
}

void doctor_json(benchmark::State& state) {
  serialise(state, doctor_outcome(static_cast<int>(state.range(0))));
}

void list_json(benchmark::State& state) {
  serialise(state, list_outcome(static_cast<int>(state.range(0))));
}

BENCHMARK(doctor_json)
    ->Name("outcome_json/doctor_checks")
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(list_json)->Name("outcome_json/list_perches")->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kiv::bench
