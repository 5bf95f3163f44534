/*
 * Composes the wording that report formats share and writes it to an Output. write_run_summary
 * fixes the order: successes if wanted, failures, time failures, then the result line, giving up
 * at the first failed write. Each section is put together in memory by write_section and handed
 * over in a single write.
 */
#include "harness/report_sections.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace harness {
namespace {

// A count of 1 gives "1 test", while 0 and 2 give "0 tests" and "2 tests".
std::string counted(std::size_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// `heading`, the output of each case that wrote any, `heading` again and
// every case's name, sorted.
IoResult write_section(Output& out, const std::vector<CaseOutput>& cases,
                       std::string_view heading) {
  const std::string heading_line = "\n" + std::string(heading) + ":\n";
  std::string outputs;
  std::vector<std::string_view> names;
  // Outputs keep the order in which the cases finished, while the names are sorted further down. A
  // case without output still appears among the names.
  for (const CaseOutput& c : cases) {
    names.push_back(c.name);
    if (c.output.empty())
      continue;
    outputs += "---- " + std::string(c.name) + " stdout ----\n" + c.output + "\n";
  }
  std::string text = heading_line;
  if (!outputs.empty())
    text += "\n" + outputs;
  text += heading_line;
  std::ranges::sort(names);
  for (std::string_view name : names)
    text += "    " + std::string(name) + "\n";
  return out.write_plain(text);
}

}  // namespace

std::string running_line(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  std::string line = "\nrunning " + counted(test_count, "test");
  if (shuffle_seed)
    line += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
  return line + "\n";
}

IoResult write_discovered_line(Output& out, const TestDesc& desc, std::string_view kind) {
  return out.write_plain(std::string(desc.name) + ": " + std::string(kind) + "\n");
}

IoResult write_discovery_counts(Output& out, const DiscoveryState& state) {
  // Two tests and no benchmarks give an empty line and then "2 tests, 0 benchmarks"; with both at
  // 0 the empty line is left out.
  std::string text = state.tests != 0 || state.benchmarks != 0 ? "\n" : "";
  text += counted(state.tests, "test") + ", " + counted(state.benchmarks, "benchmark") + "\n";
  return out.write_plain(text);
}

IoResult write_run_summary(Output& out, const RunState& state) {
  if (state.display_output) {
    if (auto written = write_section(out, state.successes, "successes"); !written)
      return written;
  }
  // RunState::record counts time failures in failed as well, so a run with no other failures still
  // ends in FAILED.
  const bool success = state.failed == 0;
  if (!state.failures.empty()) {
    if (auto written = write_section(out, state.failures, "failures"); !written)
      return written;
  }
  if (!state.time_failures.empty()) {
    if (auto written = write_section(out, state.time_failures, "failures (time limit exceeded)");
        !written)
      return written;
  }
  if (auto written = out.write_plain("\ntest result: "); !written)
    return written;
  // The word is written apart from the counts so that the colour covers it alone.
  auto word =
      success ? out.write_pretty("ok", Color::kGreen) : out.write_pretty("FAILED", Color::kRed);
  if (!word)
    return word;
  std::string counts = ". " + std::to_string(state.passed) + " passed; " +
                       std::to_string(state.failed) + " failed; " + std::to_string(state.ignored) +
                       " ignored; " + std::to_string(state.measured) + " measured; " +
                       std::to_string(state.filtered_out) + " filtered out";
  if (state.exec_time) {
    char seconds[64];
    // A run of 1.256 seconds adds "; finished in 1.26s".
    std::snprintf(seconds, sizeof seconds, "; finished in %.2fs", state.exec_time->count());
    counts += seconds;
  }
  return out.write_plain(counts + "\n\n");
}

}  // namespace harness
