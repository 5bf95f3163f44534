/*
 * Decodes and encodes UTF-8 one sequence at a time. decode_utf8 classifies the sequence at an
 * offset, and validation, lossy conversion and trimming loop on it, moving on by the length it
 * returns. That length is at least 1 even for ill-formed input, which is what ends those loops.
 * append_utf8 goes the other way, from a code point to bytes. No state is kept between calls.
 */
#include "base/utf8.h"

namespace kiv {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

// The second byte's range depends on the lead (E0, ED, F0 and F4 are
// narrower): that is what rules out overlongs, surrogates and values above
// U+10FFFF, and what makes the maximal subpart end at the first byte that no
// longer fits.
Utf8Sequence decode_utf8(std::string_view bytes, std::size_t at) {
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
    if (lead == 0xE0)
      low = 0xA0;
    if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
  } else {
    // Bytes 80..BF cannot start a sequence, C0 and C1 could only start overlong forms, and F5 and
    // up would pass U+10FFFF. Each is an ill-formed part of its own.
    return {false, 0, 1};
  }
  std::size_t length = 1;
  for (std::size_t k = 0; k < trailing; ++k) {
    if (at + length >= bytes.size())
      return {false, 0, length};
    const auto next = static_cast<unsigned char>(bytes[at + length]);
    // The byte that does not fit is left out of the length, so the caller decodes it afresh: E2 41
    // gives an ill-formed part of length 1, then 'A'.
    if (next < low || next > high)
      return {false, 0, length};
    // For E2 82 AC the value goes 0x02, 0x82, 0x20AC.
    code_point = (code_point << 6) | (next & 0x3F);
    ++length;
    // The narrowed range holds for the second byte alone; later ones may be anything in 80..BF.
    low = 0x80;
    high = 0xBF;
  }
  return {true, code_point, length};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Sequence seq = decode_utf8(bytes, i);
    if (!seq.well_formed)
      return false;
    i += seq.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Sequence seq = decode_utf8(bytes, i);
    if (seq.well_formed) {
      out.append(bytes.substr(i, seq.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += seq.length;
  }
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  // These start values mean "nothing to keep yet": if no character is kept, begin stays at or
  // above end and the result is empty. For " a b " begin becomes 1 and end 4, which leaves "a b".
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence seq = decode_utf8(text, i);
    if (!seq.well_formed || !is_white_space(seq.code_point)) {
      if (begin == text.size())
        begin = i;
      end = i + seq.length;
    }
    i += seq.length;
  }
  if (begin >= end)
    return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

}  // namespace kiv
