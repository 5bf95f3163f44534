// A queued send, ours against its baseline: the target's perch has no ready
// marker and the registry no row for it, so each call looks the target up,
// queues the message in its spool and raises the marker. Each side sends to
// a perch of its own, so both spools grow alike.
//
// The pair runs twice: on a memory file system, where the ratio shows what
// our code adds, and on disk, where SQLite's flushes of every commit come
// on top and dominate.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>

#include "baseline.h"
#include "bench_home.h"
#include "ops/send.h"
#include "paired.h"

namespace kiv::bench {
namespace {

constexpr std::string_view kOursTarget = "offline-ours";
constexpr std::string_view kBaselineTarget = "offline-baseline";
constexpr std::string_view kBody = "build finished: 214 tests passed, 0 failed";

const BenchHome& send_home(Medium medium) {
  static std::map<Medium, std::unique_ptr<BenchHome>> homes;
  auto& home = homes[medium];
  if (!home) {
    home = std::make_unique<BenchHome>(medium);
    std::filesystem::create_directories(home->murlery() / kOursTarget);
    std::filesystem::create_directories(home->murlery() / kBaselineTarget);
  }
  return *home;
}

void queued_send(benchmark::State& state, Medium medium) {
  send_home(medium).activate();
  bool all_queued = true;
  run_paired(
      state,
      [&] {
        const auto outcome = send_result(kOursTarget, "bench-sender", kBody);
        all_queued = all_queued && outcome && outcome->queued;
      },
      [&] {
        all_queued = baseline_queued_send(kBaselineTarget, "bench-sender", kBody) && all_queued;
      });
  if (!all_queued)
    state.SkipWithError("a send was not queued");
}

void options(benchmark::internal::Benchmark* b) {
  b->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(5);
}

BENCHMARK_CAPTURE(queued_send, memory, Medium::Memory)->Name("queued_send/memory")->Apply(options);
BENCHMARK_CAPTURE(queued_send, disk, Medium::Disk)->Name("queued_send/disk")->Apply(options);

}  // namespace
}  // namespace kiv::bench
