/*
 * Quotes a text for diagnostics byte by byte, escaping quotes, backslashes and ASCII controls;
 * bytes from 0x80 up pass through unchanged and unchecked.
 */
#include <cstdio>
#include <string>
#include <string_view>

#include "harness/check.h"

namespace harness {

std::string debug_string(std::string_view text) {
  std::string out = "\"";
  // Unsigned, since a UTF-8 byte in a signed char would be negative and pass the c < 0x20 test.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace harness
