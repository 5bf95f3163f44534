// The doctor over 1,000 perches (shaped as for list) and a registry of 100
// rows whose loopback addresses refuse connections.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "bench_home.h"
#include "ops/doctor.h"

namespace kiv::bench {
namespace {

constexpr int kPerches = 1000;
constexpr int kRegistryRows = 100;

const BenchHome& doctor_home() {
  static const auto home = [] {
    auto made = std::make_unique<BenchHome>();
    make_perches(made->murlery(), kPerches, 10);
    add_refusing_agents(made->murlery(), kRegistryRows);
    return made;
  }();
  return *home;
}

void doctor(benchmark::State& state) {
  doctor_home().activate();
  DoctorOutcome last{};
  for (auto _ : state) {
    last = doctor_result(false);
    benchmark::DoNotOptimize(last);
  }
  state.counters["perches"] = kPerches;
  state.counters["registry_rows"] = kRegistryRows;
  // Every row names a live process behind a refusing port; a probe that
  // reached something would mean the fixture is not what it claims.
  const bool registry_probed = std::ranges::any_of(last.checks, [](const DoctorCheck& check) {
    return check.name == "registry" && check.detail == "0 alive, 100 stale";
  });
  if (!registry_probed)
    state.SkipWithError("the registry check did not probe 100 refusing rows");
}

BENCHMARK(doctor)
    ->Name("doctor/1000_perches_100_rows")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

}  // namespace
}  // namespace kiv::bench
