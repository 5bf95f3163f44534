// Writing a file of the perch so that a reader sees the old content or the
// new, never a part: the content goes to a new temporary file beside it,
// which is then renamed over the file.
//
// The temporary file is created exclusively (never opening something that
// already stands there, a link least of all) and the rename replaces a link
// at `path` itself rather than writing through it, so nothing outside the
// directory is ever written.
//
// Platform layer: atomic_file_posix.cpp (open O_EXCL|O_NOFOLLOW, rename),
// atomic_file_windows.cpp (CreateFileW CREATE_NEW, MoveFileExW).
//
// Thread safety: safe from any thread; each call uses a temporary name of
// its own.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kiv {

// Replaces `path` with a file holding `content`; the directory must exist.
// On failure `path` is as it was and no temporary file is left behind.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                  std::string_view content);

// The temporary name for `path` used by one call: hidden, beside it, unique
// to the process and the call.
std::filesystem::path temporary_sibling(const std::filesystem::path& path, std::uint32_t pid,
                                        unsigned serial);

}  // namespace kiv
