#include <algorithm>
#include <iterator>

#include "base/utf8.h"
#include "os/text_width.h"
#include "os/wide_text_windows.h"

namespace kiv {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Marks that draw on the character before them.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

// The East Asian Wide and Fullwidth blocks and the emoji that consoles draw
// in two cells.
constexpr Range kDoubleWidth[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},
    {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool within(const Range (&ranges)[N], char32_t c) {
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [c](const Range& r) { return c >= r.first && c <= r.last; });
}

}  // namespace

bool prepare_text_width() {
  return true;
}

std::size_t display_width(std::string_view text) {
  // The UTF-16 form pairs surrogates into code points; a byte that is not
  // UTF-8 becomes U+FFFD, one column, as a console shows it.
  const std::wstring wide = widen(utf8_lossy(text));
  std::size_t columns = 0;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = static_cast<char16_t>(wide[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t low = static_cast<char16_t>(wide[i + 1]);
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    if (within(kZeroWidth, c))
      continue;
    columns += within(kDoubleWidth, c) ? 2u : 1u;
  }
  return columns;
}

}  // namespace kiv
