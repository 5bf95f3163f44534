// The UTF-16 side of the text module: the same decoder and the same
// diagnostic escapes as for UTF-8 text.
#include "os/wide_text_windows.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace kiv {
namespace {

TEST(WideTextTest, WidenDecodesLikeTheUtf8Readers) {
  EXPECT_EQ(widen("caf\xC3\xA9"), L"caf\u00e9");
  EXPECT_EQ(widen("\xF0\x9F\x98\x80"), std::wstring({wchar_t(0xD83D), wchar_t(0xDE00)}));
  // One U+FFFD per maximal ill-formed subpart, as utf8_lossy.
  EXPECT_EQ(widen("a\xFF\xE2\x82z"), std::wstring({L'a', wchar_t(0xFFFD), wchar_t(0xFFFD), L'z'}));
}

TEST(WideTextTest, DebugFormEscapesAsTheUtf8Form) {
  const std::wstring controls = L"q\"\\\n\x1b\x85";
  EXPECT_EQ(wide_debug_form(controls), debug_quoted(narrow_lossy(controls)));
  EXPECT_EQ(wide_debug_form(controls), R"("q\"\\\n\u{1b}\u{85}")");
  // An unpaired surrogate has no UTF-8 form; it is shown by its value.
  EXPECT_EQ(wide_debug_form(std::wstring(L"a") + wchar_t(0xD800)), R"("a\u{d800}")");
}

}  // namespace
}  // namespace kiv
