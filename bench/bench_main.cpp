// The benchmark binary. Each benchmark points KIV_HOME at a home it built;
// until one does, KIV_HOME names an empty throwaway home, so no code path
// can reach the machine's own kiv home.
#include <benchmark/benchmark.h>

#include "bench_home.h"

int main(int argc, char** argv) {
  const kiv::bench::BenchHome guard;
  guard.activate();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
