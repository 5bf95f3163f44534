/*
 * Registers subcommands with the CLI11 parser and reports usage errors, which end with kUsage.
 * Both error functions print several lines through report and then put the main text back in
 * console.last_report, from which the front builds its JSON error object. The command names come
 * from the parser itself, so a newly registered command shows up in the messages by itself.
 */
#include "cli/command.h"

#include "cli/suggestion.h"

namespace murl_cli {

CLI::App* add_command(CLI::App& app, CommandSet& commands, const std::string& name,
                      const std::string& description, const std::string& example) {
  CLI::App* command = app.add_subcommand(name, description);
  command->group("Commands");
  command->footer("Example:\n  " + example);
  commands.examples.push_back(example);
  return command;
}

int usage_error(Console& console, std::string_view command, std::string_view text,
                std::string_view hint) {
  report(console, text);
  if (!hint.empty())
    report(console, hint);
  std::string help = "murl ";
  if (!command.empty()) {
    help += command;
    help += ' ';
  }
  report(console, "see '" + help + "--help'");
  // report overwrites last_report on each call; without this line the JSON message would be the
  // pointer to the help.
  console.last_report = std::string(text);
  return kUsage;
}

std::string command_names(const CLI::App& app) {
  std::string names;
  // The empty filter yields all registered subcommands; with no argument CLI11 returns the
  // selected ones.
  for (const CLI::App* command : app.get_subcommands({})) {
    if (!names.empty())
      names += ", ";
    names += command->get_name();
  }
  return names;
}

int unknown_command(Console& console, const CLI::App& app, std::string_view name) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands({}))
    names.push_back(command->get_name());
  std::string text = "unknown command '" + std::string(name) + "'";
  if (const auto near = nearest_name(name, names))
    text += "; did you mean '" + *near + "'?";
  report(console, text);
  report(console, "commands: " + command_names(app) + "; see 'murl --help'");
  console.last_report = text;
  return kUsage;
}

}  // namespace murl_cli
