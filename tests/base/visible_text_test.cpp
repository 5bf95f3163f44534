#include "base/visible_text.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(VisibleText, EscapesEveryControlCharacterAndNothingElse) {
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
      {"back\\slash", "back\\slash"},
      {"cut \xC2", "cut \xC2"},
  };
  for (const auto& [text, shown] : cases)
    EXPECT_EQ(visible_text(text), shown);
}

}  // namespace
}  // namespace kiv
