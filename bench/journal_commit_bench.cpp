// The listener's journal commit by the number of frames it carries:
// `journal_commit/disk/N` commits N frames (random message ids, as senders
// choose them) in one transaction through FrameJournalFile, the listener's
// own path, into a spool on the machine's disk. Acknowledged senders each
// wait for their answer, so a commit carries at most one frame per sender;
// plain frames pile up while a commit runs and share the next one. Time per
// iteration is per commit; `per_message` divides it by N.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "agent/frame_journal.h"
#include "base/random_id.h"
#include "bench_home.h"
#include "os/file_io.h"

namespace kiv::bench {
namespace {

constexpr std::string_view kBody = "build finished: 214 tests passed, 0 failed";

void journal_commit(benchmark::State& state) {
  const auto frames_per_commit = static_cast<std::size_t>(state.range(0));
  BenchHome home(Medium::Disk);
  home.activate();
  const auto perch = Murlery(home.murlery()).perch("bench-journal").value();
  FrameJournalFile journal(perch, [] {});
  if (create_private_directories(perch.dir()) || !journal.open()) {
    state.SkipWithError("cannot open the journal");
    return;
  }
  std::vector<std::string> ids(frames_per_commit);
  std::vector<IncomingFrame> frames(frames_per_commit);
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < frames_per_commit; ++i) {
      ids[i] = random_hex_id();
      frames[i] = {"sender-1", kBody, ids[i]};
    }
    state.ResumeTiming();
    if (!journal.commit(frames)) {
      state.SkipWithError("a commit failed");
      return;
    }
  }
  state.counters["per_message"] =
      benchmark::Counter(static_cast<double>(state.iterations() * frames_per_commit),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(journal_commit)
    ->Name("journal_commit/disk")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5);

}  // namespace
}  // namespace kiv::bench
