// Files of the kiv home that others write: reading them within a bound,
// writing the core's own markers and records, rewriting the session cache,
// removing. Every operation answers with a FileResult: the value, or a
// FileError that says which of a few kinds of failure it was, so callers
// decide what a missing file or a stray directory means to them.
//
// Anyone on the machine may have put anything at these names: a named pipe,
// a device, a link out of the home, a file without end. So reads never block
// and stop at a limit, and writes happen in the directory that holds the
// name and nowhere else. The names themselves are the home's (home.h); the
// temporary files of a rewrite take their tag from the caller too.
//
// Platform layer: file_io_posix.cpp, file_io_windows.cpp; file_io.cpp holds
// what both share.
//
// Thread safety: no state but a counter of temporary names; safe from any
// thread. Other processes may change the same files at any time; each call
// takes the file as it finds it.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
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

// Why a file operation did not do what it was asked.
struct FileError {
  enum class Kind {
    NotFound,  // nothing at the name, or its directory is missing
    NotAFile,  // a directory, a named pipe, a device, or a link the call refuses
    TooLarge,  // a bounded read found more than its limit
    Other,     // anything else; `code` says what
  };
  Kind kind = Kind::Other;
  // The system's error where it gave one; empty for a refusal of the file
  // layer's own (a pipe, a device, a file past the limit).
  std::error_code code;

  // For a person: the system's message, else what the kind says.
  std::string message() const;
};

template <typename T = void>
using FileResult = std::expected<T, FileError>;

// Whether anything stands at `path` (a file, a directory, a link to
// something); a failed query reads as nothing there.
bool path_exists(const std::filesystem::path& path);

// Whether `path` is a directory itself: not a link or junction to one.
bool is_plain_directory(const std::filesystem::path& path);

// Whether `path` is a regular file itself: not a link to one, not a
// directory, a named pipe or a device.
bool is_plain_file(const std::filesystem::path& path);

// The content of the regular file at `path` (a link to one is followed).
// NotAFile for anything but a regular file (a directory, a named pipe, a
// device), TooLarge past `limit` bytes. Never blocks on the kind of file it
// finds.
FileResult<std::string> read_file_bounded(const std::filesystem::path& path, std::size_t limit);

// Leaves an empty regular file at `path`: creates it (0600 on POSIX), or
// empties the file there. A link at the name is never followed: it is replaced by the file,
// and so is a file that shares its content with another name. Anything else
// at the name (a directory, a named pipe, a device) is left alone, without
// blocking, and is NotAFile. Creates no directory.
FileResult<> write_empty_marker(const std::filesystem::path& path);

// Replaces the regular file at `path` with one holding `content` and the
// same permission bits, through a temporary file beside it (named by
// unique_name_beside with `temporary_tag`) and a rename, so a reader sees
// the old file or the new one, never a part. Anything that is not a regular
// file is left alone (NotAFile); on failure no temporary file is left
// behind.
FileResult<> replace_file(const std::filesystem::path& path, std::string_view content,
                          std::string_view temporary_tag);

// Replaces or creates `path` with a file holding `content`, so that a
// reader sees the old content or the new, never a part: the content goes to
// a new temporary file beside it (unique_name_beside with `temporary_tag`),
// which is then renamed over the name. Unlike replace_file, it creates the
// file too (an agent's info.json may not exist yet), readable by its owner
// only (0600 on POSIX). The temporary file is
// created exclusively, never opening something that already stands there, a
// link least of all, and the rename replaces a link at `path` itself rather
// than writing through it. The directory must exist (NotFound otherwise).
// On failure `path` is as it was and no temporary file is left behind.
FileResult<> write_file_atomically(const std::filesystem::path& path, std::string_view content,
                                   std::string_view temporary_tag);

// Removes a file, or a link itself (never its target). A directory stays,
// even an empty one, so a marker name taken by a directory is left alone
// (NotAFile); nothing at the name is NotFound.
FileResult<> remove_file(const std::filesystem::path& path);

// Removes what stands at `path` as a perch goes: a directory with
// everything in it, or a link itself (never what it points to). A link
// inside the tree is removed as a link and never entered. Anything else (a
// file) stays. Best effort: what cannot be removed is left, and the rest
// still goes, so there is nothing to answer.
void remove_tree(const std::filesystem::path& path);

// The path of the existing directory `path` with every link in it
// resolved, made absolute: the root of a tree below which nothing may be a
// link (POSIX). Where it cannot be resolved, and on Windows (which checks
// each file it opens instead, check_not_linked), `path` as given.
std::filesystem::path resolved_directory(const std::filesystem::path& path);

// Refuses to let a database be opened through a link: on Windows, where
// SQLite follows links whatever it is told, the file and its directory must
// not be reparse points (NotAFile). On POSIX SQLite itself refuses a link
// anywhere in the path (SQLITE_OPEN_NOFOLLOW), and this does nothing.
FileResult<> check_not_linked(const std::filesystem::path& file);

// Creates `path` and each missing parent as a directory that only its
// owner may enter (0700 on POSIX, whatever the umask; the inherited ACL on
// Windows). Anything already at `path` counts as there and is left as it
// is; a directory that another process creates meanwhile counts as
// created.
std::error_code create_private_directories(const std::filesystem::path& path);

// Creates an empty file that only its owner may read (0600, whatever the
// umask), unless something already stands at `path` (a link included,
// never followed), which is left as it is and is success. Refused
// (NotAFile) where a directory on the way is a link. For files that
// another library creates with wider bits (SQLite's databases, whose
// journals take the bits of the database).
FileResult<> create_private_file(const std::filesystem::path& path);

// A name beside `path` that no other writer uses, for a temporary file:
// `path` with `tag` and a number added. Concurrent rewrites from several
// threads or processes each get their own.
std::filesystem::path unique_name_beside(const std::filesystem::path& path, std::string_view tag);

// The FileError of a system error: NotFound for a name that is not there,
// NotAFile for a directory where a file was meant, Other otherwise.
FileError file_error(std::error_code code);

}  // namespace kiv
