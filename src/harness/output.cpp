/*
 * Writes report text to a C stream and turns short writes and failed flushes into IoResult errors;
 * coloured words end up in write_plain just as plain ones do.
 */
#include "harness/output.h"

#include <string>

#include "base/text_colour.h"

namespace harness {
namespace {

base::TextColour text_colour(Color color) {
  switch (color) {
    case Color::kGreen:
      return base::TextColour::Green;
    case Color::kRed:
      return base::TextColour::Red;
    case Color::kYellow:
      return base::TextColour::Yellow;
  }
  return base::TextColour::Red;
}

}  // namespace

IoResult Output::write_plain(std::string_view text) {
  // Empty text succeeds without touching the stream; otherwise anything short of the full size is
  // a failure.
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
    return std::unexpected(last_io_error());
  }
  return {};
}

IoResult Output::flush() {
  if (std::fflush(stream_) != 0)
    return std::unexpected(last_io_error());
  return {};
}

IoResult Output::write_pretty(std::string_view word, Color color) {
  if (!use_color_)
    return write_plain(word);
  return write_plain(base::coloured(word, text_colour(color)));
}

}  // namespace harness
