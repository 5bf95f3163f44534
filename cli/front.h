// The front of murl: parses the command line with the registered commands,
// runs the one it names and returns the exit status (exit_status.h).
//
// The global options (--color, --help, --version) may stand before or after
// the command. Usage errors are reported as "murl: <what>" and a pointer to
// the help, with status 2; a fatal stop of the core as "murl: <text>", with
// status 1.
//
// Thread safety: main thread only.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/console.h"

namespace murl_cli {

// `args` are the arguments after the program name, as UTF-8.
int run_murl(std::vector<std::string> args, std::span<const RegisterCommand> commands,
             Console& console);

}  // namespace murl_cli
