#include "cli/command.h"

namespace murl_cli {

CLI::App* add_command(CLI::App& app, CommandSet& commands, const std::string& name,
                      const std::string& description, const std::string& example) {
  CLI::App* command = app.add_subcommand(name, description);
  command->group("Commands");
  command->footer("Example:\n  " + example);
  commands.examples.push_back(example);
  return command;
}

int usage_error(Console& console, std::string_view command, std::string_view text) {
  report(console, text);
  std::string help = "murl ";
  if (!command.empty()) {
    help += command;
    help += ' ';
  }
  report(console, "see '" + help + "--help'");
  return kUsage;
}

std::string command_names(const CLI::App& app) {
  std::string names;
  for (const CLI::App* command : app.get_subcommands({})) {
    if (!names.empty())
      names += ", ";
    names += command->get_name();
  }
  return names;
}

int unknown_command(Console& console, const CLI::App& app, std::string_view name) {
  report(console, "unknown command '" + std::string(name) + "'");
  report(console, "commands: " + command_names(app) + "; see 'murl --help'");
  return kUsage;
}

}  // namespace murl_cli
