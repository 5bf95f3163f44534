// Colour by the conventions people expect of a command-line tool: the
// global --color auto|always|never, where auto colours only a terminal and
// never when NO_COLOR is set to something or TERM is "dumb".
//
// Thread safety: pure functions.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/text_colour.h"
#include "os/env.h"

namespace murl_cli {

enum class ColorChoice { Auto, Always, Never };

// The texts --color takes, for the parser.
const std::map<std::string, ColorChoice>& color_choice_names();

// Whether to colour standard output. `is_terminal` is asked only for auto.
bool use_color(ColorChoice choice, bool is_terminal, const kiv::EnvLookup& env);

using Hue = base::TextColour;

// `text` wrapped in the escapes that colour it and reset the colour after.
inline std::string paint(std::string_view text, Hue hue) {
  return base::coloured(text, hue);
}

}  // namespace murl_cli
