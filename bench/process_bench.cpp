// Whole processes: the suite executable from start to exit against the
// floor of such a process, and the peak resident set size of the suite and
// of one list over 10,000 perches. Peak memory is reported as a counter
// (max_rss_kib), never judged here.
//
// The floor (floor_program.cpp) is handed the exact output of the suite's
// run and writes it, linked like the suite: what remains between
// the two is the harness's own start and work. Each iteration runs both,
// swapping which goes first, so that both meet the same state of a shared
// machine; the counters are those of paired.h, with each process's own CPU
// time (user and system, from wait4) as its CPU time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench_home.h"
#include "child_run.h"

namespace kiv::bench {
namespace {

struct ProcessSpent {
  double real_s = 0;
  double cpu_s = 0;
};

// Runs argv to its end; false (and the benchmark skipped) when it failed.
bool run_timed(benchmark::State& state, const std::vector<std::string>& argv, ProcessSpent& spent) {
  const auto start = std::chrono::steady_clock::now();
  const ChildRun run = run_child(argv);
  spent.real_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  spent.cpu_s += run.cpu_seconds;
  if (run.exit_code != 0)
    state.SkipWithError((argv[0] + ": exit status " + std::to_string(run.exit_code)).c_str());
  return run.exit_code == 0;
}

void run_process_pair(benchmark::State& state, const std::vector<std::string>& ours,
                      const std::vector<std::string>& baseline) {
  ProcessSpent ours_spent;
  ProcessSpent baseline_spent;
  bool ours_first = true;
  for (auto _ : state) {
    const bool ran =
        ours_first
            ? run_timed(state, ours, ours_spent) && run_timed(state, baseline, baseline_spent)
            : run_timed(state, baseline, baseline_spent) && run_timed(state, ours, ours_spent);
    if (!ran)
      return;
    ours_first = !ours_first;
  }
  const double runs = static_cast<double>(state.iterations());
  if (runs == 0 || baseline_spent.real_s <= 0 || baseline_spent.cpu_s <= 0)
    return;
  state.counters["ours_real"] = ours_spent.real_s / runs;
  state.counters["ours_cpu"] = ours_spent.cpu_s / runs;
  state.counters["baseline_real"] = baseline_spent.real_s / runs;
  state.counters["baseline_cpu"] = baseline_spent.cpu_s / runs;
  state.counters["ratio_real"] = ours_spent.real_s / baseline_spent.real_s;
  state.counters["ratio_cpu"] = ours_spent.cpu_s / baseline_spent.cpu_s;
}

void time_process(benchmark::State& state, const std::vector<std::string>& argv) {
  for (auto _ : state) {
    const int status = run_child(argv).exit_code;
    if (status != 0) {
      state.SkipWithError(("exit status " + std::to_string(status)).c_str());
      break;
    }
  }
}

void peak_of_process(benchmark::State& state, const std::vector<std::string>& argv) {
  PeakRss peak;
  for (auto _ : state)
    peak = measure_peak_rss(argv);
  if (peak.exit_code != 0)
    state.SkipWithError(("exit status " + std::to_string(peak.exit_code)).c_str());
  state.counters["max_rss_kib"] = static_cast<double>(peak.max_rss_kib);
}

#ifdef KIV_SUITE_EXECUTABLE
// A fresh home for the suite's operation cases, so they never see the
// machine's own.
const BenchHome& suite_home() {
  static const auto home = std::make_unique<BenchHome>();
  return *home;
}

std::vector<std::string> suite_argv(const std::vector<std::string>& args) {
  std::vector<std::string> argv{KIV_SUITE_EXECUTABLE};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The suite's run against the floor that writes the same bytes.
void suite_against_floor(benchmark::State& state, const std::vector<std::string>& args) {
  suite_home().activate();
  const ChildRun sample = run_child(suite_argv(args), true);
  if (sample.exit_code != 0) {
    state.SkipWithError(("suite: exit status " + std::to_string(sample.exit_code)).c_str());
    return;
  }
  run_process_pair(state, suite_argv(args), {KIV_FLOOR, sample.output});
}

// What the floor pays for mapping the maths library as well.
void floor_libraries(benchmark::State& state) {
  suite_home().activate();
  const std::string listing = run_child(suite_argv({"--list"}), true).output;
  run_process_pair(state, {KIV_FLOOR_LIBM, listing}, {KIV_FLOOR, listing});
}

void suite_time(benchmark::State& state, const std::vector<std::string>& args) {
  suite_home().activate();
  time_process(state, suite_argv(args));
}

void suite_peak(benchmark::State& state, const std::vector<std::string>& args) {
  suite_home().activate();
  peak_of_process(state, suite_argv(args));
}

// The six cases that build outcome records by hand are the ones whose names
// end in "serializes".
const std::vector<std::string> kListArgs{"--list"};
const std::vector<std::string> kJsonCases{"serializes"};
const std::vector<std::string> kAllCases{};

// A ratio moves by a few percent between repetitions on a shared machine;
// the median of five is what the table reads.
void pair_options(benchmark::internal::Benchmark* b) {
  b->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(150)->Repetitions(5);
}

BENCHMARK_CAPTURE(suite_against_floor, list, kListArgs)
    ->Name("suite_process/list")
    ->Apply(pair_options);
BENCHMARK_CAPTURE(suite_against_floor, json, kJsonCases)
    ->Name("suite_process/json_cases")
    ->Apply(pair_options);
BENCHMARK(floor_libraries)->Name("suite_process/floor_libraries")->Apply(pair_options);
BENCHMARK_CAPTURE(suite_time, all, kAllCases)
    ->Name("suite_process/all_cases")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);
BENCHMARK_CAPTURE(suite_peak, json, kJsonCases)
    ->Name("peak_rss/suite_json_cases")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(suite_peak, all, kAllCases)
    ->Name("peak_rss/suite_all_cases")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif

// A process that does nothing but list: over an empty murlery (the floor of
// such a process) and over 10,000 perches.
void list_peak(benchmark::State& state) {
  const int perches = static_cast<int>(state.range(0));
  static const auto empty = std::make_unique<BenchHome>();
  (perches == 0 ? *empty : perch_home(perches)).activate();
  peak_of_process(state, {KIV_LIST_ONCE, std::to_string(perches)});
}

BENCHMARK(list_peak)
    ->Name("peak_rss/list_result")
    ->Arg(0)
    ->Arg(10000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kiv::bench
