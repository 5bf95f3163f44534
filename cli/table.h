// Columns of text for people: each column as wide as its widest cell, by
// display width, two spaces apart; the last column is not padded, so no
// line ends in blanks. On a narrow terminal, long cells are shortened.
//
// Cells may hold text that others wrote (perch ids, check details): the
// table shows their control characters escaped, so no cell can move the
// cursor or recolour the terminal, and measures the escaped text.
//
// Thread safety: a plain value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/colour.h"

namespace murl_cli {

struct Cell {
  std::string text;
  std::optional<Hue> hue = {};  // painted only when the table is coloured
};

class Table {
 public:
  explicit Table(std::vector<std::string> header);

  // A row of as many cells as the header has (missing cells are empty).
  void add_row(std::vector<Cell> cells);

  // The header line and the rows, each ending in a line feed. With a
  // `width`, lines that would be wider are fitted to it: the widest columns
  // give up columns first, and a cell that no longer fits is cut and ends
  // in "…"; no column shrinks below its header or four columns.
  std::string render(bool color, std::optional<std::size_t> width = std::nullopt) const;

 private:
  void fit_widths(std::vector<std::size_t>& widths, std::size_t width) const;

  std::vector<std::vector<Cell>> rows_;  // the header first
};

// `text` cut to at most `width` columns, its last one an ellipsis when it
// was cut.
std::string shortened(const std::string& text, std::size_t width);

}  // namespace murl_cli
