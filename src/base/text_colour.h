// The colours this project's programs put on a terminal, as the escape
// sequences (ANSI SGR) that turn them on and off: one table for murl's
// front and the case harness alike. Whether to colour at all is each
// program's own choice.
//
// Thread safety: constants and a pure function.
#pragma once

#include <string>
#include <string_view>

namespace base {

enum class TextColour { Green, Yellow, Red };

constexpr std::string_view colour_on(TextColour colour) {
  switch (colour) {
    case TextColour::Green:
      return "\x1b[32m";
    case TextColour::Yellow:
      return "\x1b[33m";
    case TextColour::Red:
      return "\x1b[31m";
  }
  return "";
}

inline constexpr std::string_view kColourOff = "\x1b[0m";

// `text` between the escapes that colour it and reset the colour after.
inline std::string coloured(std::string_view text, TextColour colour) {
  std::string painted(colour_on(colour));
  painted += text;
  painted += kColourOff;
  return painted;
}

}  // namespace base
