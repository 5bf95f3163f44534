// Reading protocol lines from a stream with a bound on what is held: a line
// longer than the bound is read to its end and thrown away, so the line
// after it is read whole and answered.
//
// Thread safety: one reader per stream.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace kiv::mcp {

struct ProtocolLine {
  std::string text;       // without its line feed (and a carriage return before it)
  bool too_long = false;  // text is empty then
};

class LineReader {
 public:
  LineReader(std::FILE* in, std::size_t max_bytes) : in_(in), max_bytes_(max_bytes) {}

  // The next line; none at the end of input. A last line without a line
  // feed still counts.
  std::optional<ProtocolLine> next();

 private:
  std::FILE* in_;
  std::size_t max_bytes_;
};

}  // namespace kiv::mcp
