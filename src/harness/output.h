// Where a report or listing is written: a C stream, with or without colour.
//
// Writes are buffered (by the stream) and reach the screen or pipe when
// flush() is called, so that a report goes out in a few system calls rather
// than one per fragment. The runner flushes where the report must be
// visible: after the first line, after each case's start (with one thread,
// "test NAME ... " is then on the screen while the case runs), after each
// notice and result, and at the end (see console.cpp). Output that cases
// write to the same stream without capture goes through the same buffer,
// so it is never reordered against the report.
//
// A failed write, or a failed flush of what was written before, is returned
// by the call that meets it.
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

  // Hands everything written so far to the system.
  IoResult flush();

 private:
  std::FILE* stream_;
  bool use_color_;
};

}  // namespace harness
