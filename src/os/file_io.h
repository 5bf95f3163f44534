// Files of the kiv home that others write: reading them within a bound,
// writing the core's own markers, rewriting the session cache, removing.
// Every failure is an answer ("absent", "not done") rather than an error.
//
// Anyone on the machine may have put anything at these names: a named pipe,
// a device, a link out of the home, a file without end. So reads never block
// and stop at a limit, and writes happen in the directory that holds the
// name and nowhere else.
//
// Platform layer: file_io_posix.cpp, file_io_windows.cpp; file_io.cpp holds
// what both share.
//
// Thread safety: no state; safe from any thread. Other processes may change
// the same files at any time; each call takes the file as it finds it.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kiv {

// How much of a file the core reads before it counts the file as unreadable.
// Far above what an agent writes; low enough that a hostile file cannot
// exhaust memory.
inline constexpr std::size_t kInfoRecordReadLimit = std::size_t{1} << 20;     // info.json
inline constexpr std::size_t kPidFileReadLimit = std::size_t{1} << 20;        // status/*.pid
inline constexpr std::size_t kSessionCacheReadLimit = std::size_t{64} << 20;  // .session-cache

// Whether anything stands at `path` (a file, a directory, a link to
// something); a failed query reads as nothing there.
bool path_exists(const std::filesystem::path& path);

// The content of the regular file at `path` (a link to one is followed);
// absent when it cannot be opened or read, when it is anything but a regular
// file (a directory, a named pipe, a device) or when it holds more than
// `limit` bytes. Never blocks on the kind of file it finds.
std::optional<std::string> read_file_bounded(const std::filesystem::path& path, std::size_t limit);

// Leaves an empty regular file at `path`: creates it, or empties the file
// there. A link at the name is never followed: it is replaced by the file,
// and so is a file that shares its content with another name. Anything else
// at the name (a directory, a named pipe, a device) is left alone, without
// blocking. Creates no directory; false when no empty file stands there.
bool write_empty_marker(const std::filesystem::path& path);

// Replaces the regular file at `path` with one holding `content` and the
// same permission bits, through a temporary file beside it and a rename, so
// a reader sees the old file or the new one, never a part. Leaves anything
// that is not a regular file alone; false when nothing was replaced, and
// then no temporary file is left behind.
bool replace_file(const std::filesystem::path& path, std::string_view content);

// Replaces or creates `path` with a file holding `content`, so that a
// reader sees the old content or the new, never a part: the content goes to
// a new temporary file beside it (unique_name_beside), which is then renamed
// over the name. Unlike replace_file, it creates the file too (an agent's
// info.json may not exist yet). The temporary file is created exclusively,
// never opening something that already stands there, a link least of all,
// and the rename replaces a link at `path` itself rather than writing
// through it. The directory must exist. On failure `path` is as it was and
// no temporary file is left behind.
std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path,
                                                           std::string_view content);

// Removes a file, or a link itself (never its target). A directory stays,
// even an empty one, so a marker name taken by a directory is left alone.
// The second form says why nothing was removed: a directory is refused with
// is_a_directory, and nothing at the name gives no_such_file_or_directory.
bool remove_file(const std::filesystem::path& path);
bool remove_file(const std::filesystem::path& path, std::error_code& error);

// Whether `path` is a directory itself: not a link or junction to one.
bool is_plain_directory(const std::filesystem::path& path);

// Removes what stands at `path` as a perch goes: a directory with
// everything in it, or a link itself (never what it points to). A link
// inside the tree is removed as a link and never entered. Anything else (a
// file) stays. Best effort: what cannot be removed is left, and the rest
// still goes.
void remove_tree(const std::filesystem::path& path);

// A name beside `path` that no other writer uses, for a temporary file:
// concurrent rewrites from several threads or processes each get their own.
std::filesystem::path unique_name_beside(const std::filesystem::path& path);

}  // namespace kiv
