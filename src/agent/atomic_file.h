// Writing a file of the perch so that a reader sees the old content or the
// new, never a part: the content goes to a new temporary file beside it
// (unique_name_beside), which is then renamed over the file. Unlike the
// home's replace_file, which only rewrites a file that is there, this
// creates the file too: an agent's info.json may not exist yet.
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

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kiv {

// Replaces `path` with a file holding `content`; the directory must exist.
// On failure `path` is as it was and no temporary file is left behind.
std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path,
                                                           std::string_view content);

}  // namespace kiv
