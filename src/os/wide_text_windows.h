// UTF-16 <-> UTF-8 for the Windows side of the platform layer.
//
// Windows hands out text (environment values, file names) as UTF-16 that
// may hold unpaired surrogates; these conversions tell such text apart.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// `text` as UTF-16; each ill-formed part of `text` becomes U+FFFD.
std::wstring widen(std::string_view text);

// `text` as UTF-8, or absent when it holds an unpaired surrogate.
std::optional<std::string> narrow_strict(std::wstring_view text);

// `text` as UTF-8 with each unpaired surrogate replaced by U+FFFD.
std::string narrow_lossy(std::wstring_view text);

// The diagnostic form of `text`: double-quoted, unpaired surrogates shown as
// \u{xxxx}, everything else escaped as debug_quoted (base/utf8.h) does.
std::string wide_debug_form(std::wstring_view text);

}  // namespace kiv
