// list over homes of 100, 1,000 and 10,000 perches, ours against its
// baseline. Half the perches are ready, every info.json names this process
// (so every ready perch is online) and every spool holds 10 messages, so
// every perch is shown and every spool is opened and counted.
#include <benchmark/benchmark.h>

#include "baseline.h"
#include "bench_home.h"
#include "ops/list.h"
#include "paired.h"

namespace kiv::bench {
namespace {

std::size_t shown(const ListOutcome& outcome) {
  return outcome.online.size() + outcome.offline.size();
}

void list(benchmark::State& state) {
  const auto perches = static_cast<std::size_t>(state.range(0));
  perch_home(static_cast<int>(perches)).activate();
  // Both sides must show every perch, or they did not do the same work.
  bool all_shown = true;
  run_paired(
      state,
      [&] {
        const auto outcome = list_result(false, false, false);
        all_shown = all_shown && shown(outcome) == perches;
      },
      [&] {
        const auto outcome = baseline_list();
        all_shown = all_shown && shown(outcome) == perches;
      });
  state.counters["perches"] = static_cast<double>(perches);
  if (!all_shown)
    state.SkipWithError("a list did not show every perch");
}

void options(benchmark::internal::Benchmark* b) {
  b->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
}

// Two seconds a repetition give the pair several turns each way round.
BENCHMARK(list)->Name("list")->Arg(100)->Arg(1000)->MinTime(2.0)->Apply(options);
// One pair of lists over the largest home takes seconds; one per repetition
// keeps the whole run within a few minutes.
BENCHMARK(list)->Name("list")->Arg(10000)->Iterations(1)->Apply(options);

}  // namespace
}  // namespace kiv::bench
