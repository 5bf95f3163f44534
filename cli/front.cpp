#include "cli/front.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "cli/colour.h"
#include "cli/help_text.h"
#include "os/env.h"
#include "os/terminal.h"

namespace murl_cli {
namespace {

// The command that the parser selected, or null.
const CLI::App* selected_command(const CLI::App& app) {
  const auto selected = app.get_subcommands();
  return selected.empty() ? nullptr : selected.front();
}

// What the command line left over once the parser took what it knows.
int unexpected(Console& console, const CLI::App& app, const std::vector<std::string>& extras) {
  const CLI::App* command = selected_command(app);
  const std::string& first = extras.front();
  if (command == nullptr && !first.starts_with("-"))
    return unknown_command(console, app, first);
  const std::string what =
      first.starts_with("-") && first.size() > 1 ? "unknown option '" : "unexpected argument '";
  return usage_error(console, command != nullptr ? command->get_name() : "", what + first + "'");
}

bool decide_color(ColorChoice choice) {
  const bool terminal = kiv::stdout_is_terminal();
  if (!use_color(choice, terminal, kiv::read_env))
    return false;
  // A console that cannot show escapes gets none unless they were asked for.
  return !terminal || kiv::enable_terminal_escapes() || choice == ColorChoice::Always;
}

}  // namespace

int run_murl(std::vector<std::string> args, std::span<const RegisterCommand> commands,
             Console& console) {
  CLI::App app{"Send messages to local agents and look after their perches.", "murl"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.set_version_flag("--version", "murl " MURL_VERSION, "Print the version and exit");
  std::string color = "auto";
  app.add_option("--color", color, "Colour the output: auto (on a terminal), always or never")
      ->option_text("WHEN")
      ->check(CLI::IsMember(color_choice_names()));
  app.require_subcommand(0, 1);
  // Options are -x and --name on every platform, so "/x" is an argument
  // on Windows too; the commands inherit this.
  app.allow_windows_style_options(false);
  // Set before the commands are added, which inherit it: an option a
  // command does not know goes to murl's own, so --color may follow the
  // command.
  app.fallthrough();

  CommandSet registered;
  for (const RegisterCommand add : commands)
    add(app, registered);
  app.footer(main_help_footer(registered.examples));
  // Set after the commands are added, which must not inherit it: what
  // nobody knows comes back here, so an unknown command is named as such.
  app.allow_extras();

  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    console.out << app.help();
    return kSuccess;
  } catch (const CLI::CallForVersion& version) {
    console.out << version.what() << '\n';
    return kSuccess;
  } catch (const CLI::ParseError& error) {
    const CLI::App* command = selected_command(app);
    return usage_error(console, command != nullptr ? command->get_name() : "", error.what());
  }
  if (const auto extras = app.remaining(); !extras.empty())
    return unexpected(console, app, extras);
  if (!registered.chosen) {
    report(console, "no command given");
    report(console, "commands: " + command_names(app) + "; see 'murl --help'");
    return kUsage;
  }

  console.color = decide_color(color_choice_names().at(color));
  try {
    return registered.chosen(console);
  } catch (const std::exception& stop) {
    // A fatal stop of the core (the home cannot be named or made): its text
    // is the whole report.
    report(console, stop.what());
    return kFailure;
  }
}

}  // namespace murl_cli
