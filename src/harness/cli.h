// The harness's command line: from the arguments to checked options, a
// request for the help, or the one error message that stops the program.
//
// Options and filters come in any order; "--" ends the options. A long
// option takes its value as the next argument or after "=", a short one as
// the next argument or the rest of its argument (-Zunstable-options). Every
// argument that is not an option is a name filter.
//
// Thread safety: no shared state.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "harness/environment.h"
#include "harness/options.h"
#include "harness/whole_number.h"

namespace harness {

struct HelpRequest {};

struct CommandLineError {
  std::string message;  // shown after "error: "
};

using CommandLine = std::variant<TestOpts, HelpRequest, CommandLineError>;

// `args` are the arguments after the program path. `env` answers for the
// capture variable, the switch that allows unstable features and the time
// limits (see time_limits.h).
CommandLine parse_command_line(std::span<const std::string> args, const EnvLookup& env);

}  // namespace harness
