#include "harness/xml_text.h"

#include <cstddef>

namespace harness {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at `at` and its code point,
// or, when ill-formed, the length of its longest ill-formed start (never 0),
// following the table of well-formed byte sequences of the Unicode
// standard: the narrower second-byte ranges after E0, ED, F0 and F4 are what
// rule out overlong forms, surrogates and values above U+10FFFF.
struct Sequence {
  bool well_formed;
  char32_t code_point;
  std::size_t length;
};

Sequence decode(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80)
    return {true, lead, 1};
  std::size_t trailing = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    code_point = lead & 0x0F;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    code_point = lead & 0x07;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return {false, 0, 1};
  }
  std::size_t length = 1;
  for (std::size_t k = 0; k < trailing; ++k) {
    if (at + length >= bytes.size())
      return {false, 0, length};
    const auto next = static_cast<unsigned char>(bytes[at + length]);
    if (next < low || next > high)
      return {false, 0, length};
    code_point = (code_point << 6) | (next & 0x3F);
    ++length;
    low = 0x80;
    high = 0xBF;
  }
  return {true, code_point, length};
}

bool allowed_in_xml(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

std::string escaped(std::string_view bytes, bool attribute) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Sequence seq = decode(bytes, at);
    if (!seq.well_formed || !allowed_in_xml(seq.code_point)) {
      out += kReplacement;
    } else {
      switch (seq.code_point) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        case '\r':
          out += "&#13;";
          break;
        case '\t':
          out += attribute ? "&#9;" : "\t";
          break;
        case '\n':
          out += attribute ? "&#10;" : "\n";
          break;
        default:
          out.append(bytes.substr(at, seq.length));
      }
    }
    at += seq.length;
  }
  return out;
}

}  // namespace

std::string xml_text(std::string_view bytes) {
  return escaped(bytes, false);
}

std::string xml_attribute(std::string_view bytes) {
  return escaped(bytes, true);
}

}  // namespace harness
