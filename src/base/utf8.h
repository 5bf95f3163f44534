// UTF-8 text: decoding, validation, lossy conversion, trimming and the
// diagnostic quoting of text, shared by the harness and the core.
//
// decode_utf8 is the project's decoder: everything here and the other
// readers of UTF-8 (the XML escaping of the harness, the UTF-16 conversions
// on Windows) walk text through it, so they agree on what is well-formed and
// on where an ill-formed part ends. One reader asks the C library instead:
// display_width on POSIX (os/text_width.h), because wcwidth measures the
// characters of the C library's own decoder.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv {

// One step of decoding: a scalar value, or the length of the maximal
// ill-formed subpart starting here.
struct Utf8Sequence {
  bool well_formed;
  char32_t code_point;  // 0 when not well-formed
  std::size_t length;   // never 0, so a caller always advances
};

// The sequence that starts at `bytes[at]`; `at` must be less than
// `bytes.size()`. Follows the Unicode table of well-formed byte sequences:
// no overlongs, no surrogates, nothing above U+10FFFF.
Utf8Sequence decode_utf8(std::string_view bytes, std::size_t at);

// Appends `code_point` (a scalar value) in UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed part replaced by U+FFFD, the way lossy
// decoders do (one replacement per maximal ill-formed subpart).
std::string utf8_lossy(std::string_view bytes);

// `text` without leading and trailing characters of the Unicode White_Space
// set (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000). `text` must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

// `bytes` in double quotes for a diagnostic, the way Rust's Debug shows a
// string: quotes, backslashes and control characters escaped ("\n", "\0",
// "\u{1b}", "\u{85}"), each byte of an ill-formed part shown as "\xNN"
// (upper-case hex).
std::string debug_quoted(std::string_view bytes);

// Appends one scalar value as debug_quoted shows it inside the quotes; for
// the diagnostic forms of text in other encodings.
void append_debug_escaped(std::string& out, char32_t code_point);

}  // namespace kiv
