/*
 * Pins how untrusted text is made printable: control characters and bidirectional controls become
 * visible escapes, other text passes through. Each expectation is a plain comparison of input and
 * output, with no shared state.
 */
#include "base/visible_text.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(VisibleText, EscapesEveryControlCharacterAndNothingElse) {
  // Literals are split after some hex escapes because \x takes every hex digit that follows:
  // "\x9B" joined to "2J" would read as 9B2. U+202A and U+2066 are escaped while their neighbours
  // U+2029 and U+2065 are not.
  const std::pair<std::string, std::string> cases[] = {
      {"plain zo\xC3\xAB \xE6\x97\xA5", "plain zo\xC3\xAB \xE6\x97\xA5"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"csi\xC2\x9B"
       "2J",
       "csi\\u{9b}2J"},
      {"c1 edge \xC2\x80\xC2\x9F\xC2\xA0", "c1 edge \\u{80}\\u{9f}\xC2\xA0"},
      // The backslash is doubled, so "\\n" typed and a real line feed differ.
      {"back\\slash \\n", "back\\\\slash \\\\n"},
      {"bidi \xE2\x80\xAE"
       "evil\xE2\x81\xA6"
       "x\xE2\x81\xA9",
       "bidi \\u{202e}evil\\u{2066}x\\u{2069}"},
      {"edges \xE2\x80\xA9\xE2\x80\xAA\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "edges \xE2\x80\xA9\\u{202a}\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
      {"cut \xC2", "cut \xC2"},
  };
  for (const auto& [text, shown] : cases)
    EXPECT_EQ(visible_text(text), shown);
}

TEST(VisibleText, ControlsOnlyKeepsTheBackslash) {
  // Typed escapes stay as they are, so this output cannot tell them from real ones.
  EXPECT_EQ(visible_controls("C:\\home\\kiv \\u{d800}"), "C:\\home\\kiv \\u{d800}");
  EXPECT_EQ(visible_controls("bell\x07 \xE2\x80\xAE"), "bell\\x07 \\u{202e}");
}

}  // namespace
}  // namespace kiv
