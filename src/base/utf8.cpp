#include "base/utf8.h"

#include <cstddef>
#include <cstdio>

namespace kiv {
namespace {

// One step of decoding: a scalar value, or the length of the maximal
// ill-formed subpart starting here (never 0, so callers always advance).
struct Step {
  bool ok;
  char32_t code_point;
  std::size_t length;
};

// Follows the table of well-formed byte sequences: the second byte's range
// depends on the lead (E0, ED, F0 and F4 are narrower), which is what rules
// out overlongs, surrogates and values above U+10FFFF, and what makes the
// maximal subpart end at the first byte that no longer fits.
Step decode(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80)
    return {true, lead, 1};
  std::size_t trailing = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0)
      low = 0xA0;
    if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    cp = lead & 0x07;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
  } else {
    return {false, 0, 1};
  }
  std::size_t length = 1;
  for (std::size_t k = 0; k < trailing; ++k) {
    if (i + length >= s.size())
      return {false, 0, length};
    const auto b = static_cast<unsigned char>(s[i + length]);
    if (b < low || b > high)
      return {false, 0, length};
    cp = (cp << 6) | (b & 0x3F);
    ++length;
    low = 0x80;
    high = 0xBF;
  }
  return {true, cp, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

void append_format(std::string& out, const char* format, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Step step = decode(bytes, i);
    if (!step.ok)
      return false;
    i += step.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Step step = decode(bytes, i);
    if (step.ok) {
      out.append(bytes.substr(i, step.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += step.length;
  }
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Step step = decode(text, i);
    if (!step.ok || !is_white_space(step.code_point)) {
      if (begin == text.size())
        begin = i;
      end = i + step.length;
    }
    i += step.length;
  }
  if (begin >= end)
    return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

std::string debug_quoted(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    const Step step = decode(bytes, i);
    if (!step.ok) {
      for (std::size_t k = 0; k < step.length; ++k) {
        append_format(out, "\\x%02X", static_cast<unsigned char>(bytes[i + k]));
      }
    } else {
      switch (step.code_point) {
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
          if (step.code_point < 0x20 || (step.code_point >= 0x7F && step.code_point < 0xA0)) {
            append_format(out, "\\u{%x}", static_cast<unsigned>(step.code_point));
          } else {
            out.append(bytes.substr(i, step.length));
          }
      }
    }
    i += step.length;
  }
  out += '"';
  return out;
}

}  // namespace kiv
