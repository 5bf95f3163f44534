// UTF-8 helpers shared by the readers and the operations.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed part replaced by U+FFFD, the way lossy
// decoders do (one replacement per maximal ill-formed subpart).
std::string utf8_lossy(std::string_view bytes);

// `text` without leading and trailing characters of the Unicode White_Space
// set (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000). `text` must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

// `bytes` in double quotes for a diagnostic: quotes, backslashes and control
// characters escaped ("\n", "\0", "\u{1b}"), each byte of an ill-formed part
// shown as "\xNN" (upper-case hex).
std::string debug_quoted(std::string_view bytes);

}  // namespace kiv
