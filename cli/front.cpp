#include "cli/front.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/colour.h"
#include "cli/help_text.h"
#include "cli/option_checks.h"
#include "cli/suggestion.h"
#include "os/env.h"
#include "os/path_text.h"
#include "os/terminal.h"

namespace murl_cli {
namespace {

// The command that the parser selected, or null.
const CLI::App* selected_command(const CLI::App& app) {
  const auto selected = app.get_subcommands();
  return selected.empty() ? nullptr : selected.front();
}

std::vector<std::string> long_option_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const auto& name : option->get_lnames())
      names.push_back("--" + name);
  }
  return names;
}

// What the command line left over once the parser took what it knows.
int unexpected(Console& console, const CLI::App& app, const std::vector<std::string>& extras) {
  const CLI::App* command = selected_command(app);
  const std::string& first = extras.front();
  if (command == nullptr && !first.starts_with("-"))
    return unknown_command(console, app, first);
  const bool option = first.starts_with("-") && first.size() > 1;
  const std::string name = command != nullptr ? command->get_name() : "";
  if (!option)
    return usage_error(console, name, "unexpected argument '" + first + "'");
  std::string text = "unknown option '" + first + "'";
  auto known = long_option_names(app);
  if (command != nullptr) {
    const auto own = long_option_names(*command);
    known.insert(known.begin(), own.begin(), own.end());
  }
  if (const auto near = nearest_name(first.substr(0, first.find('=')), known))
    text += "; did you mean '" + *near + "'?";
  // A message may begin with a dash; the parser cannot know it from an
  // option unless the words after "--" are marked as plain.
  std::string hint;
  if ((name == "send" || name == "ring") && text.find("did you mean") == std::string::npos)
    hint = "a message that begins with '-' goes after '--': murl " + name + " TARGET -- " + first;
  return usage_error(console, name, text, hint);
}

// The parser's complaints in murl's words.
std::string parse_error_text(const CLI::ParseError& error) {
  const std::string what = error.what();
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    const auto end = what.find(" is required");
    return end != std::string::npos ? "missing " + what.substr(0, end) : "missing argument";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    const auto end = what.find(':');
    if (end == std::string::npos)
      return "an option has the wrong number of values";
    const std::string name = what.substr(0, end);
    if (what.find(": At Most ") != std::string::npos)
      return name + " may be given only once";
    if (what.find(" was given a disallowed flag override") != std::string::npos)
      return name + " takes no value";
    return name + " needs a value";
  }
  return what;
}

bool decide_color(ColorChoice choice) {
  const bool terminal = kiv::stdout_is_terminal();
  if (!use_color(choice, terminal, kiv::read_env))
    return false;
  // A console that cannot show escapes gets none unless they were asked for.
  return !terminal || kiv::enable_terminal_escapes() || choice == ColorChoice::Always;
}

// COLUMNS, as shells set it, else what the terminal says; only for a
// terminal, so what a pipe or file receives is never shortened.
std::optional<std::size_t> decide_width() {
  if (!kiv::stdout_is_terminal())
    return std::nullopt;
  const kiv::EnvValue columns = kiv::read_env("COLUMNS");
  if (columns.present()) {
    std::size_t value = 0;
    const char* end = columns.text.data() + columns.text.size();
    const auto [stop, error] = std::from_chars(columns.text.data(), end, value);
    if (error == std::errc() && stop == end && value > 0)
      return value;
  }
  return kiv::stdout_columns();
}

// A KIV_HOME that names a file would fail deep in the first directory made
// below it, with a message about that directory; this names the variable.
bool home_names_a_file(Console& console) {
  const kiv::EnvValue home = kiv::read_env("KIV_HOME");
  if (!home.present() || home.text.empty())
    return false;
  std::error_code error;
  const auto status = std::filesystem::status(kiv::path_from_utf8(home.text), error);
  if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
    return false;
  report(console, "KIV_HOME names something that is not a directory: " + home.text);
  return true;
}

// Whether the command line asks for JSON (before a "--", after which words
// are the message's).
bool wants_json(const std::vector<std::string>& args) {
  const auto end = std::ranges::find(args, "--");
  return std::find(args.begin(), end, "--json") != end;
}

int parse_and_run(std::vector<std::string> args, std::span<const RegisterCommand> commands,
                  Console& console) {
  CLI::App app{"Send messages to local agents and look after their perches.", "murl"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.set_version_flag("-V,--version", "murl " MURL_VERSION, "Print the version and exit");
  std::string color = "auto";
  std::vector<std::string> color_names;
  for (const auto& [name, choice] : color_choice_names())
    color_names.push_back(name);
  app.add_option("--color", color, "Colour the output: auto (on a terminal), always or never")
      ->option_text("WHEN")
      ->check(one_of(color_names, "WHEN"));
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

  console.json = wants_json(args);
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
    return usage_error(console, command != nullptr ? command->get_name() : "",
                       parse_error_text(error));
  }
  if (const auto extras = app.remaining(); !extras.empty())
    return unexpected(console, app, extras);
  if (!registered.chosen) {
    report(console, "no command given");
    report(console, "commands: " + command_names(app) + "; see 'murl --help'");
    console.last_report = "no command given";
    return kUsage;
  }

  console.color = decide_color(color_choice_names().at(color));
  console.width = decide_width();
  if (home_names_a_file(console))
    return kFailure;
  try {
    return registered.chosen(console);
  } catch (const std::exception& stop) {
    // A fatal stop of the core (the home cannot be named or made): its text
    // is the whole report.
    report(console, stop.what());
    return kFailure;
  }
}

}  // namespace

int run_murl(std::vector<std::string> args, std::span<const RegisterCommand> commands,
             Console& console) {
  const int status = parse_and_run(std::move(args), commands, console);
  print_json_error(console, status);
  return status;
}

}  // namespace murl_cli
