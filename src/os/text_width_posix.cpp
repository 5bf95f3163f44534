#include <clocale>
#include <cwchar>

#include "os/text_width.h"

namespace kiv {

bool prepare_text_width() {
  // Only the character classes change: messages, numbers and collation stay
  // those of the C locale, so nothing else murl prints varies with it.
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
}

std::size_t display_width(std::string_view text) {
  std::size_t columns = 0;
  std::mbstate_t state{};
  std::size_t at = 0;
  while (at < text.size()) {
    wchar_t wide = 0;
    const std::size_t used = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
      // A terminal shows a replacement character, one column, for a byte it
      // cannot decode.
      state = std::mbstate_t{};
      ++columns;
      ++at;
      continue;
    }
    const int width = ::wcwidth(wide);
    // wcwidth knows no width for a character it does not know (-1); the
    // terminal still gives it a cell.
    columns += width < 0 ? 1 : static_cast<std::size_t>(width);
    at += used == 0 ? 1 : used;
  }
  return columns;
}

}  // namespace kiv
