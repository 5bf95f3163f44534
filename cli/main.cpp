// murl: the command-line front of the messaging core.
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/front.h"
#include "os/process_setup.h"
#include "os/text_width.h"

// Prepares the process, runs the chosen command and turns its status into the exit code. Arguments
// that cannot be prepared end the run with kUsage before any command is looked up, but both ways
// out pass through finish_console, which has the last word on the status.
int main(int argc, char** argv) {
  auto arguments = kiv::prepare_process(argc, argv);
  kiv::prepare_text_width();

  // The commands, in the order the help lists them.
  static constexpr murl_cli::RegisterCommand kCommands[] = {
      murl_cli::register_send,  murl_cli::register_ring,    murl_cli::register_listen,
      murl_cli::register_inbox, murl_cli::register_history, murl_cli::register_whoami,
      murl_cli::register_list,  murl_cli::register_stop,    murl_cli::register_doctor,
      murl_cli::register_mcp,   murl_cli::register_hook,    murl_cli::register_help,
  };

  murl_cli::Console console;
  if (!arguments) {
    murl_cli::report(console, arguments.error());
    return murl_cli::finish_console(console, murl_cli::kUsage);
  }
  // A process can be started with an empty argument list, and erasing from an empty vector is
  // undefined.
  if (!arguments->empty())
    arguments->erase(arguments->begin());  // the program's name
  const int status = murl_cli::run_murl(std::move(*arguments), kCommands, console);
  return murl_cli::finish_console(console, status);
}
