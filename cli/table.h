// Columns of text for people: each column as wide as its widest cell, by
// display width, two spaces apart; the last column is not padded, so no
// line ends in blanks.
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

  // The header line and the rows, each ending in a line feed.
  std::string render(bool color) const;

 private:
  std::vector<std::vector<Cell>> rows_;  // the header first
};

}  // namespace murl_cli
