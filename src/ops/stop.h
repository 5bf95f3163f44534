// stop: end one agent (by id) or every agent that has a perch, then remove
// or clear its perch according to its state.
//
// Error (text): "stop requires an ID or --all" when neither is given.
//
// Thread safety: runs on the caller's thread; stop of all agents pauses it
// for 500 ms between its two termination passes.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "ops/outcomes.h"

namespace kiv {

std::expected<StopOutcome, std::string> stop_result(const std::optional<std::string>& id,
                                                     bool all);

}  // namespace kiv
