#include "cli/colour.h"

namespace murl_cli {

const std::map<std::string, ColorChoice>& color_choice_names() {
  static const std::map<std::string, ColorChoice> names = {
      {"auto", ColorChoice::Auto}, {"always", ColorChoice::Always}, {"never", ColorChoice::Never}};
  return names;
}

bool use_color(ColorChoice choice, bool is_terminal, const kiv::EnvLookup& env) {
  if (choice != ColorChoice::Auto)
    return choice == ColorChoice::Always;
  // An explicit --color always overrides NO_COLOR, as the convention asks;
  // only the automatic choice defers to the environment.
  const kiv::EnvValue no_color = env("NO_COLOR");
  if (no_color.kind != kiv::EnvValue::Kind::Absent &&
      !(no_color.present() && no_color.text.empty()))
    return false;
  const kiv::EnvValue term = env("TERM");
  if (term.present() && term.text == "dumb")
    return false;
  return is_terminal;
}

}  // namespace murl_cli
