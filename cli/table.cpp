/*
 * Lays out rows of cells as aligned lines of text. The header is stored as the first row, and its
 * cell count fixes the number of columns. Cells are escaped as they are added, so rendering
 * measures what it prints. Rendering finds the natural widths, lowers them if a limit is given,
 * then cuts, paints and pads each cell in that order.
 */
#include "cli/table.h"

#include <algorithm>

#include "base/utf8.h"
#include "base/visible_text.h"
#include "os/text_width.h"

namespace murl_cli {

Table::Table(std::vector<std::string> header) {
  std::vector<Cell> cells;
  for (auto& title : header)
    cells.push_back(Cell{std::move(title)});
  rows_.push_back(std::move(cells));
}

void Table::add_row(std::vector<Cell> cells) {
  // Cells beyond the header's count are dropped, so rendering can index each row by column.
  cells.resize(rows_.front().size());
  for (auto& cell : cells)
    cell.text = kiv::visible_text(cell.text);
  rows_.push_back(std::move(cells));
}

std::string Table::render(bool color, std::optional<std::size_t> width) const {
  const std::size_t columns = rows_.front().size();
  std::vector<std::size_t> widths(columns, 0);
  for (const auto& row : rows_) {
    for (std::size_t c = 0; c < columns; ++c)
      widths[c] = std::max(widths[c], kiv::display_width(row[c].text));
  }
  if (width)
    fit_widths(widths, *width);
  std::string text;
  for (const auto& row : rows_) {
    for (std::size_t c = 0; c < columns; ++c) {
      const std::string shown = shortened(row[c].text, widths[c]);
      text += color && row[c].hue ? paint(shown, *row[c].hue) : shown;
      // Padding is measured on the unpainted text, since colour escapes take no columns.
      if (c + 1 < columns)
        text.append(widths[c] - kiv::display_width(shown) + 2, ' ');
    }
    text += '\n';
  }
  return text;
}

void Table::fit_widths(std::vector<std::size_t>& widths, std::size_t width) const {
  const auto total = [&widths] {
    std::size_t sum = 2 * (widths.size() - 1);
    for (const auto w : widths)
      sum += w;
    return sum;
  };
  std::vector<std::size_t> floors(widths.size());
  // A column already narrower than four or its header keeps its width: a widest cell of 3 gives a
  // floor of 3.
  for (std::size_t c = 0; c < widths.size(); ++c)
    floors[c] = std::min(widths[c], std::max<std::size_t>(4, kiv::display_width(rows_[0][c].text)));
  // Widths {10, 6} with a limit of 15 total 18 with the gap, so the first column drops to 7. On a
  // tie the leftmost column gives way.
  while (total() > width) {
    // The widest column that may still give up one.
    std::size_t widest = widths.size();
    for (std::size_t c = 0; c < widths.size(); ++c) {
      if (widths[c] > floors[c] && (widest == widths.size() || widths[c] > widths[widest]))
        widest = c;
    }
    if (widest == widths.size())
      return;  // as narrow as it goes: the terminal wraps the rest
    --widths[widest];
  }
}

std::string shortened(const std::string& text, std::size_t width) {
  if (kiv::display_width(text) <= width)
    return text;
  // Whole characters while they and the ellipsis fit.
  std::string cut;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = kiv::decode_utf8(text, at).length;
    std::string longer = cut + text.substr(at, length);
    // The 1 is the ellipsis: "abcdef" at width 4 becomes "abc" and the ellipsis.
    if (kiv::display_width(longer) + 1 > width)
      break;
    cut = std::move(longer);
    at += length;
  }
  return cut + "\xE2\x80\xA6";  // U+2026, the ellipsis
}

}  // namespace murl_cli
