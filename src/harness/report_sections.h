// The parts that the pretty and terse reports share: the listing's closing
// counts, the successes and failures sections and the summary line.
//
// Thread safety: none; called from the thread that writes the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "harness/io_error.h"
#include "harness/output.h"
#include "harness/run_state.h"
#include "harness/test_desc.h"

namespace harness {

// The run's first lines: an empty line, then "running N tests" (or
// "1 test"), with " (shuffle seed: S)" when the order is shuffled.
std::string running_line(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed);

// "name: kind".
IoResult write_discovered_line(Output& out, const TestDesc& desc, std::string_view kind);

// An empty line when anything was listed, then "N tests, M benchmarks".
IoResult write_discovery_counts(Output& out, const DiscoveryState& state);

// The successes section (when asked for), the failures sections (of the
// cases that failed on their own, then of those that failed for their time)
// and the summary line "test result: ...".
IoResult write_run_summary(Output& out, const RunState& state);

}  // namespace harness
