#include "cli/table.h"

#include <algorithm>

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
  cells.resize(rows_.front().size());
  for (auto& cell : cells)
    cell.text = kiv::visible_text(cell.text);
  rows_.push_back(std::move(cells));
}

std::string Table::render(bool color) const {
  const std::size_t columns = rows_.front().size();
  std::vector<std::size_t> widths(columns, 0);
  for (const auto& row : rows_) {
    for (std::size_t c = 0; c < columns; ++c)
      widths[c] = std::max(widths[c], kiv::display_width(row[c].text));
  }
  std::string text;
  for (const auto& row : rows_) {
    for (std::size_t c = 0; c < columns; ++c) {
      const Cell& cell = row[c];
      text += color && cell.hue ? paint(cell.text, *cell.hue) : cell.text;
      if (c + 1 < columns)
        text.append(widths[c] - kiv::display_width(cell.text) + 2, ' ');
    }
    text += '\n';
  }
  return text;
}

}  // namespace murl_cli
