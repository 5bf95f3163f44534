// The parts that the pretty and terse reports share: the listing's closing
// counts, the successes and failures sections and the summary line.
//
// Thread safety: none; called from the thread that writes the report.
#pragma once

#include <string_view>

#include "harness/io_error.h"
#include "harness/output.h"
#include "harness/run_state.h"
#include "harness/test_desc.h"

namespace harness {

// "name: kind".
IoResult write_discovered_line(Output& out, const TestDesc& desc, std::string_view kind);

// An empty line when anything was listed, then "N tests, M benchmarks".
IoResult write_discovery_counts(Output& out, const DiscoveryState& state);

// The successes section (when asked for), the failures section (when any
// case failed) and the summary line "test result: ...".
IoResult write_run_summary(Output& out, const RunState& state);

}  // namespace harness
