#include "cli/help_text.h"

namespace murl_cli {

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
  if (app->get_parent() == nullptr)
    return "Usage: " + name + " [OPTIONS] COMMAND [ARGS...]\n";
  return CLI::Formatter::make_usage(app, std::move(name));
}

std::string HelpFormatter::make_option_name(const CLI::Option* option, bool is_positional) const {
  std::string names = CLI::Formatter::make_option_name(option, is_positional);
  for (std::size_t at = names.find(','); at != std::string::npos; at = names.find(',', at + 2))
    names.insert(at + 1, " ");
  return names;
}

std::string main_help_footer(const std::vector<std::string>& examples) {
  // The manual page is made from this text by help2man (man_page.cmake):
  // "Environment:" and "Examples:" become sections of their own, "$ "
  // lines examples in a fixed font.
  std::string text =
      "Environment:\n"
      "  KIV_HOME       the kiv home, used as given\n"
      "  LOCALAPPDATA   without KIV_HOME, the home is LOCALAPPDATA/kiv\n"
      "  USERPROFILE    without either, USERPROFILE/AppData/Local/kiv\n"
      "  XDG_DATA_HOME  without any of these (not on Windows), XDG_DATA_HOME/kiv\n"
      "  HOME           without XDG_DATA_HOME too, HOME/.local/share/kiv\n"
      "                 (XDG_DATA_HOME and HOME count only as absolute paths)\n"
      "  NO_COLOR       when set and not empty, --color auto does not colour\n"
      "  TERM           when \"dumb\", --color auto does not colour\n"
      "  COLUMNS        the width tables are fitted to on a terminal\n"
      "  MURL           the asking agent (set by the agents' session hook): the\n"
      "                 sender of send and ring without --from, the ID of listen,\n"
      "                 inbox and history when none is given, the id whoami names,\n"
      "                 the agent mcp serves without --id\n"
      "  LIVE           looked at by the doctor, with MURL\n"
      "\n"
      "Exit status:\n"
      "  0    success\n"
      "  1    the operation failed, the message reached nobody (no such agent,\n"
      "       an empty message, one longer than the agent accepts; with --to or\n"
      "       --all, no target took it), a ring got no answer in time, inbox\n"
      "       --wait saw no message, a doctor check failed, or writing the output\n"
      "       failed\n"
      "  2    a usage error: an unknown command or option, a missing argument,\n"
      "       no ID given and no MURL set\n"
      "  141  the reader of standard output or standard error went away (as in\n"
      "       'murl list | head -1'); murl stops writing and says nothing\n"
      "\n"
      "Examples:\n";
  for (const auto& example : examples)
    text += "  $ " + example + "\n";
  text += "\nRun 'murl COMMAND --help' or 'murl help COMMAND' for the options of a command.";
  return text;
}

}  // namespace murl_cli
