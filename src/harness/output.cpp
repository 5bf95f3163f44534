#include "harness/output.h"

#include <string>

namespace harness {
namespace {

std::string_view escape_for(Color color) {
  switch (color) {
    case Color::kGreen:
      return "\x1b[32m";
    case Color::kRed:
      return "\x1b[31m";
    case Color::kYellow:
      return "\x1b[33m";
  }
  return "";
}

constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

IoResult Output::write_plain(std::string_view text) {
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
  std::string colored(escape_for(color));
  colored += word;
  colored += kReset;
  return write_plain(colored);
}

}  // namespace harness
