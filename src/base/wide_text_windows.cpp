/*
 * Converts between UTF-8 and UTF-16 held in wchar_t. widen builds the UTF-16 units itself, while
 * the functions going the other way share decode, which joins surrogate pairs and passes whole
 * code points to one callback and unpaired surrogates to another. Those functions therefore differ
 * mainly in how they treat an unpaired surrogate: give up, write U+FFFD, or show its number.
 */
#include "base/wide_text_windows.h"

#include <cstdint>
#include <cstdio>

namespace kiv {
namespace {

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

bool is_high(wchar_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(wchar_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Walks `text` by code point; `on_bad` gets each unpaired surrogate and
// returns false to stop the walk.
template <typename Good, typename Bad>
bool decode(std::wstring_view text, Good on_good, Bad on_bad) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t u = text[i];
    // A high surrogate counts as paired only when a low one follows at once; at the end of the
    // text, or before anything else, it goes to on_bad.
    if (is_high(u) && i + 1 < text.size() && is_low(text[i + 1])) {
      // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      on_good(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (is_high(u) || is_low(u)) {
      if (!on_bad(u)) return false;
    } else {
      on_good(char32_t(u));
    }
  }
  return true;
}

}  // namespace

std::wstring widen(std::string_view text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    char32_t c;
    int extra;
    if (b < 0x80) {
      c = b, extra = 0;
    } else if (b < 0xE0) {
      c = b & 0x1F, extra = 1;
    } else if (b < 0xF0) {
      c = b & 0x0F, extra = 2;
    } else {
      c = b & 0x07, extra = 3;
    }
    ++i;
    for (int k = 0; k < extra && i < text.size(); ++k, ++i) {
      c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    // Values above U+FFFF need two units. For U+1F600, c becomes 0xF600, whose upper bits 0x3D
    // give D83D and whose low ten bits 0x200 give DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (c >> 10));
      out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

std::optional<std::string> narrow_strict(std::wstring_view text) {
  std::string out;
  // The first unpaired surrogate stops the walk, and the text built up to then is dropped rather
  // than returned in part.
  bool ok = decode(text, [&](char32_t c) { append_utf8(out, c); }, [](wchar_t) { return false; });
  if (!ok) return std::nullopt;
  return out;
}

std::string narrow_lossy(std::wstring_view text) {
  std::string out;
  // The result of decode can be ignored here, because this on_bad returns true and the walk always
  // reaches the end.
  decode(
      text, [&](char32_t c) { append_utf8(out, c); },
      [&](wchar_t) {
        append_utf8(out, 0xFFFD);
        return true;
      });
  return out;
}

std::string wide_debug_form(std::wstring_view text) {
  std::string out = "\"";
  decode(
      text,
      [&](char32_t c) {
        // Only the quote and the backslash get a backslash in front; other characters, control
        // characters included, are written as they are.
        if (c == '"' || c == '\\') out += '\\';
        append_utf8(out, c);
      },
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
