// What `murl send` and `murl ring` share: the message from the words or
// from standard input, the check of the targets before a person types, and
// the words for a message that went nowhere.
//
// Thread safety: main thread only.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "cli/console.h"
#include "home/home.h"
#include "ops/op_error.h"
#include "ops/outcomes.h"

namespace murl_cli {

// The help of --verbatim, which says when it is needed.
inline constexpr const char* kVerbatimHelp =
    "Send the message byte for byte; without it, white space at both ends is trimmed "
    "(indented code and patches need --verbatim)";

// The message: the words joined by spaces, or standard input for none or a
// lone "-". Before a person types at a terminal, every target is checked,
// so a typo does not cost the message: the first without a perch is
// reported and the status (kFailure) returned instead.
std::expected<std::string, int> message_body(Console& console,
                                             const std::vector<std::string>& words,
                                             const kiv::Home& home,
                                             const std::vector<std::string>& targets);

// Why a message went nowhere, for the person who sent it.
std::string why_not_sent(const kiv::SendOutcome& outcome, const kiv::Home& home);

// Reports an operation's error, whose kind an error object under --json
// carries; returns kFailure.
int report_op_error(Console& console, const kiv::OpError& error);

}  // namespace murl_cli
