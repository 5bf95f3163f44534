// Runs a program as a child process and waits for it: the benchmarks that
// measure whole processes, and the peak memory of a process.
//
// Thread safety: safe from any thread; each call waits for its own child.
#pragma once

#include <string>
#include <vector>

namespace kiv::bench {

struct ChildRun {
  int exit_code = -1;      // -1 when the child did not exit normally
  std::string output;      // its standard output, when asked for
  double cpu_seconds = 0;  // the child's own CPU time, user and system
};

// Starts argv[0] (a path) with argv and the current environment, standard
// error to /dev/null and standard output collected (`keep_output`) or to
// /dev/null, and waits for it. Throws std::system_error when it cannot be
// started.
ChildRun run_child(const std::vector<std::string>& argv, bool keep_output = false);

// The peak resident set size, in KiB, of the program that argv names, run
// under kiv_peak_rss (see peak_rss.cpp); absent when the program failed.
struct PeakRss {
  int exit_code = -1;
  long max_rss_kib = 0;
};
PeakRss measure_peak_rss(const std::vector<std::string>& argv);

}  // namespace kiv::bench
