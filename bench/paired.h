// Our operation against its baseline, measured side by side.
//
// Each iteration calls both, one after the other, and swaps which goes first
// from one call of run_paired to the next and from one iteration to the
// next, so that both meet the same state of a shared machine (other jobs,
// caches, a growing spool) and slow drifts cancel out of their ratio.
// Reported as counters (times in seconds per call):
//   ours_real, ours_cpu, baseline_real, baseline_cpu
//   ratio_real, ratio_cpu   ours / baseline over the whole repetition
// With repetitions, the medians of these are what the table reads.
//
// Thread safety: for the benchmark's own thread only.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>

namespace kiv::bench {

struct Spent {
  double real_s = 0;
  double cpu_s = 0;
};

inline double process_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Call>
void add_timed(Spent& spent, Call& call) {
  const auto real_start = std::chrono::steady_clock::now();
  const double cpu_start = process_cpu_seconds();
  call();
  spent.cpu_s += process_cpu_seconds() - cpu_start;
  spent.real_s +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();
}

template <typename Ours, typename Baseline>
void run_paired(benchmark::State& state, Ours ours, Baseline baseline) {
  static bool ours_first = true;
  Spent ours_spent;
  Spent baseline_spent;
  for (auto _ : state) {
    if (ours_first) {
      add_timed(ours_spent, ours);
      add_timed(baseline_spent, baseline);
    } else {
      add_timed(baseline_spent, baseline);
      add_timed(ours_spent, ours);
    }
    ours_first = !ours_first;
  }
  ours_first = !ours_first;
  const double calls = static_cast<double>(state.iterations());
  if (calls == 0 || baseline_spent.real_s <= 0 || baseline_spent.cpu_s <= 0)
    return;
  state.counters["ours_real"] = ours_spent.real_s / calls;
  state.counters["ours_cpu"] = ours_spent.cpu_s / calls;
  state.counters["baseline_real"] = baseline_spent.real_s / calls;
  state.counters["baseline_cpu"] = baseline_spent.cpu_s / calls;
  state.counters["ratio_real"] = ours_spent.real_s / baseline_spent.real_s;
  state.counters["ratio_cpu"] = ours_spent.cpu_s / baseline_spent.cpu_s;
}

}  // namespace kiv::bench
