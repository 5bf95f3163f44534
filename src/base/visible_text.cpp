/*
 * Rewrites text so that control characters show as escapes instead of acting on the terminal. Both
 * public functions run the same byte loop, escaped, and differ in whether a backslash is doubled.
 * The loop looks ahead for the multi-byte controls and copies bytes it does not recognise
 * unchanged, so it needs no valid UTF-8.
 */
#include "base/visible_text.h"

#include <cstdio>

namespace kiv {
namespace {

void append_hex(std::string& out, const char* format, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

// The bidirectional controls are E2 80 AA..AE and E2 81 A6..A9 in UTF-8;
// returns the code point, or 0 when `text` does not start with one.
unsigned bidi_control_at(std::string_view text) {
  if (text.size() < 3 || static_cast<unsigned char>(text[0]) != 0xE2)
    return 0;
  const auto second = static_cast<unsigned char>(text[1]);
  const auto third = static_cast<unsigned char>(text[2]);
  // For E2 80 AE this is 0x2000 + 0 + 0x2E = 0x202E; for E2 81 A6 it is 0x2000 + 0x40 + 0x26 =
  // 0x2066.
  const unsigned code = 0x2000u + ((second & 0x3Fu) << 6) + (third & 0x3Fu);
  const bool embedding = second == 0x80 && third >= 0xAA && third <= 0xAE;
  const bool isolate = second == 0x81 && third >= 0xA6 && third <= 0xA9;
  return embedding || isolate ? code : 0;
}

enum class Backslash { Escape, Keep };

std::string escaped(std::string_view text, Backslash backslash) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // At the last byte next is 0, which is outside 80..9F, so a C2 that ends the text is copied as
    // it is.
    const unsigned next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    if (byte == '\\' && backslash == Backslash::Escape) {
      out += "\\\\";
    } else if (const unsigned bidi = bidi_control_at(text.substr(i)); bidi != 0) {
      append_hex(out, "\\u{%x}", bidi);
      // The control is three bytes long; the loop's own increment steps over the third.
      i += 2;
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      append_hex(out, "\\x%02x", byte);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // U+0080..U+009F in UTF-8: C2 followed by the code point's own byte.
      append_hex(out, "\\u{%x}", next);
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace

std::string visible_text(std::string_view text) {
  return escaped(text, Backslash::Escape);
}

std::string visible_controls(std::string_view text) {
  return escaped(text, Backslash::Keep);
}

}  // namespace kiv
