// The report formats of a run and of a listing.
//
// One class per format, each in its own file, chosen once by make_formatter
// from a table of formats: pretty and terse for people, json (one event per
// line) and junit (one XML document after the run) for tools. The runner calls the formatter in the
// order things happen and only from the thread that writes the report, so a formatter keeps its own
// position (as the column of the terse format) without locks. Formatters read the run state; they
// never change it.
//
// Thread safety: none needed; see above.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "harness/io_error.h"
#include "harness/options.h"
#include "harness/output.h"
#include "harness/run_state.h"
#include "harness/test_desc.h"
#include "harness/time_limits.h"

namespace harness {

// What a formatter is told once, when it is made.
struct FormatterSettings {
  bool multithreaded = false;   // several cases may run at once
  bool display_output = false;  // --show-output
  // Show each case's time (--report-time, --ensure-time), coloured by its
  // limits.
  std::optional<TimeOptions> time_options = {};
};

class OutputFormatter {
 public:
  virtual ~OutputFormatter() = default;

  // A listing: the start, one call per selected case ("test" is its kind),
  // then the end with the counts.
  virtual IoResult write_discovery_start() = 0;
  virtual IoResult write_test_discovered(const TestDesc& desc, std::string_view kind) = 0;
  virtual IoResult write_discovery_finish(const DiscoveryState& state) = 0;

  // A run: the start with the number of selected cases and the seed of a
  // shuffled order; for each case its start (just before it runs), a notice
  // when it has been running for `after` and its result; then the end,
  // which writes the sections and the summary.
  virtual IoResult write_run_start(std::size_t test_count,
                                   std::optional<std::uint64_t> shuffle_seed) = 0;
  virtual IoResult write_test_start(const TestDesc& desc) = 0;
  virtual IoResult write_timeout(const TestDesc& desc, std::chrono::seconds after) = 0;
  virtual IoResult write_result(const CompletedCase& done, const RunState& state) = 0;
  virtual IoResult write_run_finish(const RunState& state) = 0;
};

// The formatter of `format` writing to `out`, which must outlive it.
std::unique_ptr<OutputFormatter> make_formatter(OutputFormat format, Output& out,
                                                const FormatterSettings& settings);

}  // namespace harness
