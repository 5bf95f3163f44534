// stop: end one agent (by id) or every agent that has a perch, then remove
// or clear its perch according to its state.
//
// Errors: MissingArgument "stop requires an ID or --all" when neither is
// given; InvalidInput when the id of a stop of one agent is not valid UTF-8.
// Nothing is resolved, touched or signalled then.
//
// Thread safety: runs on the caller's thread; stop of all agents pauses it
// for 500 ms between its two termination passes.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "home/home.h"
#include "ops/op_error.h"
#include "ops/outcomes.h"

namespace kiv {

std::expected<StopOutcome, OpError> stop_result(const Home& home,
                                                const std::optional<std::string>& id, bool all);

// The same on the home that the process environment names now.
std::expected<StopOutcome, OpError> stop_result(const std::optional<std::string>& id, bool all);

}  // namespace kiv
