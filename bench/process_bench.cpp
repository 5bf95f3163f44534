// Whole processes: the suite executable from start to exit, and the peak
// resident set size of the suite and of one list over 10,000 perches. Peak
// memory is reported as a counter (max_rss_kib), never judged here.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_home.h"
#include "child_run.h"

namespace kiv::bench {
namespace {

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

void empty_program(benchmark::State& state) {
  time_process(state, {KIV_EMPTY_PROGRAM});
}

BENCHMARK(empty_program)
    ->Name("suite_process/empty_program")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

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

void process_options(benchmark::internal::Benchmark* b) {
  b->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(3);
}

BENCHMARK_CAPTURE(suite_time, list, kListArgs)->Name("suite_process/list")->Apply(process_options);
BENCHMARK_CAPTURE(suite_time, json, kJsonCases)
    ->Name("suite_process/json_cases")
    ->Apply(process_options);
BENCHMARK_CAPTURE(suite_time, all, kAllCases)
    ->Name("suite_process/all_cases")
    ->Apply(process_options);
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
