// Conversions between paths and UTF-8 text.
//
// Platform layer: on POSIX a path is bytes and UTF-8 text is used as it is;
// on Windows a path is UTF-16 and is converted, with unpaired surrogates
// replaced by U+FFFD when turning it into text.
//
// Thread safety: pure functions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kiv {

// The path named by UTF-8 `text`.
std::filesystem::path path_from_utf8(std::string_view text);

// The path as UTF-8 text, each part that is not valid Unicode replaced by
// U+FFFD.
std::string path_to_utf8_lossy(const std::filesystem::path& path);

// True when the path's native form is valid Unicode (so the lossy text names
// the same path).
bool path_is_unicode(const std::filesystem::path& path);

}  // namespace kiv
