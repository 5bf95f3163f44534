// A ring's round trip between two agents: the asker asks, the answering
// agent (a listener, as a process of its own) prints the question, its
// operator answers, and the asker has the answer in hand. Ours: both agents
// live (`murl listen` each), ring_result into the answerer's listener, the
// answer sent with send_message into the asker's, which journals it where
// the ring looks. The
// baseline: the same exchange on raw sockets and SQLite (ring_baseline.h,
// direct_baseline.h) into kiv_baseline_listener. Both askers look at their
// spools every 25 ms, ring's own interval, so the figures compare the work
// around the same wait.
//
// Each iteration times one exchange on each side, in alternating order;
// the medians and 99th percentiles of those times are the counters
// (seconds): ours_median, ours_p99, baseline_median, baseline_p99.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_home.h"
#include "direct_baseline.h"
#include "listening_child.h"
#include "ops/ring.h"
#include "ops/send.h"
#include "ring_baseline.h"

namespace kiv::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kPoll = 25ms;
constexpr auto kLimit = 10s;

struct Agents {
  Agents() {
    home.activate();
    std::filesystem::create_directories(home.murlery() / "asker-baseline");
    // Its output is never read: the answers it prints may fill the pipe,
    // which holds up its printing, never its journal.
    asker = std::make_unique<ListeningChild>(
        std::vector<std::string>{KIV_MURL, "listen", "asker-ours"}, "listening as asker-ours");
    ours = std::make_unique<ListeningChild>(
        std::vector<std::string>{KIV_MURL, "listen", "answerer-ours"},
        "listening as answerer-ours");
    baseline = std::make_unique<ListeningChild>(
        std::vector<std::string>{KIV_BASELINE_LISTENER, home.murlery().string(),
                                 "answerer-baseline"},
        "listening as answerer-baseline");
  }
  BenchHome home;
  std::unique_ptr<ListeningChild> asker;
  std::unique_ptr<ListeningChild> ours;
  std::unique_ptr<ListeningChild> baseline;
};

Agents& agents() {
  static Agents running;
  return running;
}

// One exchange: `ask` runs here while the answering agent's operator waits
// for the question on `answerer` and then calls `answer`. Its time, or
// absent when it failed.
std::optional<double> exchange(ListeningChild& answerer, const std::function<bool()>& ask,
                               const std::function<bool()>& answer) {
  const std::size_t before = answerer.lines();
  const auto start = std::chrono::steady_clock::now();
  bool answered = false;
  std::thread operator_thread([&] { answered = answerer.wait_for_lines(before + 1) && answer(); });
  const bool asked = ask();
  operator_thread.join();
  if (!asked || !answered)
    return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double percentile(std::vector<double> samples, double fraction) {
  std::ranges::sort(samples);
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
  return samples[at];
}

void ring_round_trip(benchmark::State& state) {
  auto& a = agents();
  a.home.activate();
  const Home home(a.home.home());
  const std::string asker_spool = (a.home.murlery() / "asker-baseline" / "spool.db").string();
  const std::string murlery = a.home.murlery().string();

  const auto ours_ask = [&] {
    auto rung = ring_result(home, "answerer-ours", "asker-ours", "is the build green?",
                            {.timeout = kLimit, .poll = kPoll});
    return rung && rung->reply == "yes";
  };
  const auto ours_answer = [&] {
    auto sent = send_result(home, "asker-ours", "answerer-ours", "yes");
    return sent.has_value();
  };
  const auto baseline_ask = [&] {
    const auto seen = baseline_highest_id(asker_spool);
    if (!seen || !baseline_direct_send(murlery, "answerer-baseline", "asker-baseline",
                                       "is the build green?"))
      return false;
    return baseline_wait_reply(asker_spool, "answerer-baseline", *seen, kPoll, kLimit) == "yes";
  };
  const auto baseline_answer_call = [&] {
    return baseline_answer(asker_spool, "answerer-baseline", "yes");
  };

  std::vector<double> ours;
  std::vector<double> baseline;
  bool ours_first = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == ours_first) {
        if (const auto took = exchange(*a.ours, ours_ask, ours_answer))
          ours.push_back(*took);
      } else if (const auto took = exchange(*a.baseline, baseline_ask, baseline_answer_call)) {
        baseline.push_back(*took);
      }
    }
    ours_first = !ours_first;
  }
  const auto iterations = static_cast<std::size_t>(state.iterations());
  if (ours.empty() || ours.size() != iterations || baseline.size() != iterations) {
    state.SkipWithError("an exchange failed");
    return;
  }
  state.counters["ours_median"] = percentile(ours, 0.5);
  state.counters["ours_p99"] = percentile(ours, 0.99);
  state.counters["baseline_median"] = percentile(baseline, 0.5);
  state.counters["baseline_p99"] = percentile(baseline, 0.99);
  state.counters["ratio_median"] = percentile(ours, 0.5) / percentile(baseline, 0.5);
}

BENCHMARK(ring_round_trip)
    ->Name("ring_round_trip")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(1);

}  // namespace
}  // namespace kiv::bench
