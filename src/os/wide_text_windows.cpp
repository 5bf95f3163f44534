/*
 * Converts between UTF-8 and UTF-16 one code point at a time. The functions that read UTF-16 share
 * one walk, decode_utf16, and differ in how they treat an unpaired surrogate: give up, substitute
 * U+FFFD or print its number. Widening goes the other way, through append_utf16.
 */
#include "os/wide_text_windows.h"

#include <cstdio>

#include "base/utf8.h"

namespace kiv {
namespace {

bool is_high(wchar_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(wchar_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Walks `text` by code point; `on_bad` gets each unpaired surrogate and
// returns false to stop the walk.
template <typename Good, typename Bad>
bool decode_utf16(std::wstring_view text, Good on_good, Bad on_bad) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t u = text[i];
    if (is_high(u) && i + 1 < text.size() && is_low(text[i + 1])) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      on_good(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      // Skips the low half, which the next round would otherwise report as unpaired.
      ++i;
    } else if (is_high(u) || is_low(u)) {
      if (!on_bad(u))
        return false;
    } else {
      on_good(char32_t(u));
    }
  }
  return true;
}

void append_utf16(std::wstring& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (c >> 10));
    out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
  } else {
    out += static_cast<wchar_t>(c);
  }
}

}  // namespace

std::wstring widen(std::string_view text) {
  std::wstring out;
  // No UTF-8 sequence needs more UTF-16 units than it has bytes, so this is enough room.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence seq = decode_utf8(text, i);
    append_utf16(out, seq.well_formed ? seq.code_point : 0xFFFD);
    // An ill-formed part must have a length above zero too, or the loop would not end.
    i += seq.length;
  }
  return out;
}

std::optional<std::string> narrow_strict(std::wstring_view text) {
  std::string out;
  bool ok = decode_utf16(
      text, [&](char32_t c) { append_utf8(out, c); }, [](wchar_t) { return false; });
  if (!ok)
    return std::nullopt;
  return out;
}

std::string narrow_lossy(std::wstring_view text) {
  std::string out;
  decode_utf16(
      text, [&](char32_t c) { append_utf8(out, c); },
      [&](wchar_t) {
        append_utf8(out, 0xFFFD);
        return true;
      });
  return out;
}

std::string wide_debug_form(std::wstring_view text) {
  std::string out = "\"";
  decode_utf16(
      text, [&](char32_t c) { append_debug_escaped(out, c); },
      [&](wchar_t u) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(u));
        out += buf;
        return true;
      });
  out += '"';
  return out;
}

}  // namespace kiv
