// murl help [COMMAND]
#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"

namespace murl_cli {
namespace {

int run_help(Console& console, const CLI::App& app, const std::optional<std::string>& name) {
  if (!name) {
    // Straight to the formatter: asking the app would show the help of the
    // command that was chosen, which is this one.
    console.out << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
    return kSuccess;
  }
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == *name) {
      console.out << command->help(app.get_name());
      return kSuccess;
    }
  }
  return unknown_command(console, app, *name);
}

}  // namespace

void register_help(CLI::App& app, CommandSet& commands) {
  auto name = std::make_shared<std::optional<std::string>>();
  CLI::App* help = add_command(app, commands, "help", "Print the help of murl, or of one command",
                               "murl help send");
  help->add_option("COMMAND", *name, "The command to explain")->option_text(" ");
  help->callback([name, &app, &commands] {
    commands.chosen = [name, &app](Console& console) { return run_help(console, app, *name); };
  });
}

}  // namespace murl_cli
