// Direct delivery through a listening agent: 4 sender threads each deliver
// 25 messages to one listener, and the iteration ends when the listener has
// printed all 100. Ours: deliver_direct (registry lookup, connect, one
// frame) into `murl listen`. Baseline: the same work on raw sockets and the
// SQLite C API, into kiv_baseline_listener (direct_baseline.h). Both
// listeners are processes of their own in one home on a memory file
// system, started once.
//
// The CPU ratio covers this process only, that is the senders; the
// listeners' own work shows in the real-time ratio. An iteration takes
// about a tenth of a second, so each repetition runs for 3 s to hold
// enough of them.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_home.h"
#include "direct_baseline.h"
#include "listening_child.h"
#include "paired.h"
#include "wire/delivery.h"

namespace kiv::bench {
namespace {

constexpr int kSenders = 4;
constexpr int kEach = 25;
constexpr std::string_view kBody = "build finished: 214 tests passed, 0 failed";

// Started on first use and kept until the binary ends; the members go in
// reverse order, so both children are stopped before their home is removed.
struct Listeners {
  Listeners() {
    home.activate();
    ours = std::make_unique<ListeningChild>(
        std::vector<std::string>{KIV_MURL, "listen", "bench-ours"}, "listening as bench-ours");
    baseline = std::make_unique<ListeningChild>(
        std::vector<std::string>{KIV_BASELINE_LISTENER, home.murlery().string(), "bench-baseline"},
        "listening as bench-baseline");
  }
  BenchHome home;
  std::unique_ptr<ListeningChild> ours;
  std::unique_ptr<ListeningChild> baseline;
};

Listeners& listeners() {
  static Listeners running;
  return running;
}

template <typename Send>
bool through(ListeningChild& listener, Send send) {
  const std::size_t before = listener.lines();
  std::vector<std::thread> senders;
  std::atomic<bool> all_sent{true};
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      const std::string from = "sender-" + std::to_string(s);
      for (int i = 0; i < kEach; ++i) {
        if (!send(from))
          all_sent = false;
      }
    });
  }
  for (auto& sender : senders)
    sender.join();
  return all_sent && listener.wait_for_lines(before + kSenders * kEach);
}

void direct_throughput(benchmark::State& state) {
  auto& l = listeners();
  l.home.activate();
  const Murlery murlery(l.home.murlery());
  const std::string murlery_text = l.home.murlery().string();
  bool ok = true;
  run_paired(
      state,
      [&] {
        ok = through(*l.ours,
                     [&](const std::string& from) {
                       return deliver_direct(murlery, "bench-ours", from, kBody).delivered();
                     }) &&
             ok;
      },
      [&] {
        ok = through(*l.baseline,
                     [&](const std::string& from) {
                       return baseline_direct_send(murlery_text, "bench-baseline", from, kBody);
                     }) &&
             ok;
      });
  if (!ok)
    state.SkipWithError("a message did not come through");
  state.counters["messages"] = kSenders * kEach;
}

BENCHMARK(direct_throughput)
    ->Name("direct_throughput/4_senders")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->Repetitions(5);

}  // namespace
}  // namespace kiv::bench
