/*
 * Builds one line a byte at a time and drops the text of a line that outgrows the bound.
 */
#include "mcp/line_reader.h"

namespace kiv::mcp {

std::optional<ProtocolLine> LineReader::next() {
  ProtocolLine line;
  bool read_any = false;
  for (;;) {
    const int c = std::fgetc(in_);
    if (c == EOF) {
      if (!read_any)
        return std::nullopt;
      break;
    }
    read_any = true;
    if (c == '\n')
      break;
    if (line.too_long)
      continue;
    // A bound of 4 keeps "abcd"; a fifth byte, even a carriage return, makes the line too long.
    if (line.text.size() >= max_bytes_) {
      line.too_long = true;
      line.text.clear();
      line.text.shrink_to_fit();
      continue;
    }
    line.text.push_back(static_cast<char>(c));
  }
  if (!line.text.empty() && line.text.back() == '\r')
    line.text.pop_back();
  return line;
}

}  // namespace kiv::mcp
