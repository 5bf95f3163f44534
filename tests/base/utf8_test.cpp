#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

std::string replaced(int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += kReplacement;
  return out;
}

TEST(Utf8Test, WellFormedOnlyAtTheEdgesOfEachRange) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii \x7F", true},
      {"\xC2\x80 \xDF\xBF", true},                       // first and last 2-byte
      {"\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80", true},  // around the surrogates
      {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", true},       // U+10000 and U+10FFFF
      {std::string("nul\0inside", 10), true},
      {"\xC0\x80", false},          // overlong NUL
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x9F\xBF", false},      // overlong 3-byte
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF0\x8F\xBF\xBF", false},  // overlong 4-byte
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false},       // lone continuation
      {"\xE2\x82", false},   // cut short at the end
      {"\xE2\x82x", false},  // cut short before ASCII
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

TEST(Utf8Test, LossyReplacesEachMaximalSubpartOnce) {
  struct Case {
    std::string bytes, expected;
  };
  const Case cases[] = {
      // The standard's own example: a, F1 80 80, E1 80, C2, b, 80, c, 80, BF, d.
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + replaced(3) + "b" + replaced(1) + "c" + replaced(2) + "d"},
      {"\xED\xA0\x80", replaced(3)},      // a surrogate is three bad bytes
      {"\xE0\x80\x80", replaced(3)},      // so is an overlong
      {"\xF0\x90\x80", replaced(1)},      // a truncated sequence is one
      {"\xF4\x90\x80\x80", replaced(4)},  // too large: F4 stops at 90
      {"ok \xC3\xA9", "ok \xC3\xA9"},
      {"\xC3", replaced(1)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utf8_lossy(c.bytes), c.expected) << ::testing::PrintToString(c.bytes);
}

TEST(Utf8Test, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"  hello  ", "hello"},
      {"\t\n\v\f\r hi \xC2\x85\xC2\xA0", "hi"},
      {"\xE3\x80\x80wide\xE2\x80\xA8\xE2\x80\xAF\xE2\x81\x9F", "wide"},
      {"\xE1\x9A\x80\xE2\x80\x80x\xE2\x80\x8A", "x"},
      {"inner  space", "inner  space"},
      {"\xE2\x80\x8Bzero width\xE2\x80\x8B",
       "\xE2\x80\x8Bzero width\xE2\x80\x8B"},  // U+200B is not
      {"\xE1\xA0\x8E", "\xE1\xA0\x8E"},        // nor U+180E
      {" \t\r\n\xE3\x80\x80", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trim_unicode_whitespace(c.text), c.expected) << c.text;
}

TEST(Utf8Test, DebugQuotedEscapesForADiagnostic) {
  EXPECT_EQ(debug_quoted("a\xFF"
                         "b"),
            R"("a\xFFb")");
  EXPECT_EQ(debug_quoted("\xE2\x82"), R"("\xE2\x82")");
  EXPECT_EQ(debug_quoted("q\"b\\n\n\t\r"), R"("q\"b\\n\n\t\r")");
  EXPECT_EQ(debug_quoted(std::string("\0\x1B\x7F", 3)), R"("\0\u{1b}\u{7f}")");
  // The C1 controls are escaped by code point, not passed through or shown
  // as bytes.
  EXPECT_EQ(debug_quoted("\xC2\x85\xC2\x9F\xC2\xA0"), "\"\\u{85}\\u{9f}\xC2\xA0\"");
  EXPECT_EQ(debug_quoted("C:\\\xC3\xA9t\xC3\xA9"), "\"C:\\\\\xC3\xA9t\xC3\xA9\"");
}

}  // namespace
}  // namespace kiv
