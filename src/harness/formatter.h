// The report formats of a run and of a listing.
//
// One class per format, each in its own file, chosen once by make_formatter
// from a table of formats. The runner calls the formatter in the order
// things happen and only from the thread that writes the report, so a
// formatter keeps its own position (as the column of the terse format)
// without locks. Formatters read the run state; they never change it.
//
// Thread safety: none needed; see above.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

#include "harness/io_error.h"
#include "harness/options.h"
#include "harness/output.h"
#include "harness/run_state.h"
#include "harness/test_desc.h"

namespace harness {

class OutputFormatter {
 public:
  virtual ~OutputFormatter() = default;

  // A listing: the start, one call per selected case ("test" is its kind),
  // then the end with the counts.
  virtual IoResult write_discovery_start() = 0;
  virtual IoResult write_test_discovered(const TestDesc& desc, std::string_view kind) = 0;
  virtual IoResult write_discovery_finish(const DiscoveryState& state) = 0;

  // A run: the start with the number of selected cases; for each case its
  // start (just before it runs), a notice when it has been running for
  // `after` and its result; then the end, which writes the sections and the
  // summary.
  virtual IoResult write_run_start(std::size_t test_count) = 0;
  virtual IoResult write_test_start(const TestDesc& desc) = 0;
  virtual IoResult write_timeout(const TestDesc& desc, std::chrono::seconds after) = 0;
  virtual IoResult write_result(const CompletedCase& done, const RunState& state) = 0;
  virtual IoResult write_run_finish(const RunState& state) = 0;
};

// The formatter of `format` writing to `out`, which must outlive it;
// `multithreaded` says whether several cases may run at once. nullptr when
// the format is not built yet.
std::unique_ptr<OutputFormatter> make_formatter(OutputFormat format, Output& out,
                                                bool multithreaded);

// Whether make_formatter gives a formatter for `format`.
bool format_is_built(OutputFormat format);

// The name of `format` as the command line writes it.
std::string_view format_name(OutputFormat format);

}  // namespace harness
