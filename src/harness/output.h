// Where a report or listing is written: a C stream, with or without colour.
//
// Every write is flushed at once, so a line that says which case is running
// is on the screen before the case starts, and a failed write is seen at the
// write that failed.
//
// Thread safety: none; only the thread that writes the report uses it.
#pragma once

#include <cstdio>
#include <string_view>

#include "harness/io_error.h"

namespace harness {

enum class Color { kGreen, kRed, kYellow };

class Output {
 public:
  // `stream` stays owned by the caller and must outlive the Output.
  Output(std::FILE* stream, bool use_color) : stream_(stream), use_color_(use_color) {}

  IoResult write_plain(std::string_view text);

  // A result word: in `color` when colour is on, plain otherwise.
  IoResult write_pretty(std::string_view word, Color color);

 private:
  std::FILE* stream_;
  bool use_color_;
};

}  // namespace harness
