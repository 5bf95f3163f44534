#include <cstdio>

#include "base/utf8.h"

namespace kiv {
namespace {

void append_format(std::string& out, const char* format, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

}  // namespace

void append_debug_escaped(std::string& out, char32_t c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\0':
      out += "\\0";
      return;
    default:
      break;
  }
  // The C0 and C1 controls and DEL would act on a terminal instead of
  // showing; Rust's Debug escapes them the same way.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
    append_format(out, "\\u{%x}", static_cast<unsigned>(c));
  } else {
    append_utf8(out, c);
  }
}

std::string debug_quoted(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Sequence seq = decode_utf8(bytes, i);
    if (seq.well_formed) {
      append_debug_escaped(out, seq.code_point);
    } else {
      for (std::size_t k = 0; k < seq.length; ++k)
        append_format(out, "\\x%02X", static_cast<unsigned char>(bytes[i + k]));
    }
    i += seq.length;
  }
  out += '"';
  return out;
}

}  // namespace kiv
