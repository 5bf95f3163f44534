// The message text of `murl send` when it comes from standard input.
//
// Thread safety: reads standard input; main thread only.
#pragma once

#include <expected>
#include <string>

#include "cli/console.h"

namespace murl_cli {

// All of standard input. When a person is typing it at a terminal, says
// once on standard error how to end it. The error is the reason a read
// failed (e.g. "Is a directory").
std::expected<std::string, std::string> read_message(Console& console);

}  // namespace murl_cli
