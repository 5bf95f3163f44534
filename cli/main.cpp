// murl: the command-line front of the messaging core.
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/console.h"
#include "cli/front.h"
#include "cli/process_setup.h"
#include "cli/text_width.h"

int main(int argc, char** argv) {
  murl_cli::prepare_process();
  murl_cli::prepare_text_width();

  // The commands, in the order the help lists them.
  static constexpr murl_cli::RegisterCommand kCommands[] = {
      murl_cli::register_send, murl_cli::register_listen, murl_cli::register_inbox,
      murl_cli::register_list, murl_cli::register_stop,   murl_cli::register_doctor,
      murl_cli::register_help,
  };

  murl_cli::Console console;
  const int status =
      murl_cli::run_murl(std::vector<std::string>(argv + 1, argv + argc), kCommands, console);
  return murl_cli::finish_console(console, status);
}
