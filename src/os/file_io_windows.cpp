// The file layer on Windows. Names are opened with FILE_FLAG_OPEN_REPARSE_POINT
// and a share mode that lets the agents' own writers go on, so that a link
// (a symbolic link or a junction) is seen and acted on as itself, and the
// type of what was opened is checked before it is read or written.
//
// Wine acts on a link's target whatever it is asked (it opens, empties,
// renames and deletes the target) and shows a link to a file as a plain
// file. So before a name is changed, the file that was opened is compared
// with the name it was opened by: the final path of the handle must be the
// final path of the directory that holds the name, plus the name. A name
// that led somewhere else is a link that cannot be acted on as itself, and
// it is left alone.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "os/file_io.h"
#include "os/native_error.h"
#include "os/unique_handle_windows.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// FileDispositionInfoEx, which MinGW's headers name only for a Windows
// version they spell oddly; its value is fixed by the Windows API.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What deleting through a handle needs (see delete_through).
constexpr DWORD kDeleteAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
// The entry at the name itself, a directory included, never what a link
// there leads to.
constexpr DWORD kEntryItself = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

UniqueHandle open_file(const fs::path& path, DWORD access, DWORD disposition, DWORD flags) {
  return UniqueHandle(
      CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr));
}

std::optional<FILE_ATTRIBUTE_TAG_INFO> attributes_of(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
    return std::nullopt;
  return info;
}

FileError last_file_error() {
  return file_error(last_system_error());
}

FileError not_a_file() {
  return {FileError::Kind::NotAFile, {}};
}

bool is_link(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool is_directory(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<std::wstring> final_path(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0)
      return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);  // the size needed, terminator included
  }
}

// Whether `handle` is the entry that `path` names in its directory, not
// something a link at that name led to (see the top of this file). Names
// compare as the file system does, case ignored.
bool is_entry_itself(HANDLE handle, const fs::path& path) {
  const auto opened = final_path(handle);
  const UniqueHandle directory =
      open_file(path.has_parent_path() ? path.parent_path() : fs::path(L"."), 0, OPEN_EXISTING,
                FILE_FLAG_BACKUP_SEMANTICS);
  if (!opened || !directory)
    return false;
  auto expected = final_path(directory.get());
  if (!expected)
    return false;
  if (!expected->ends_with(L'\\'))
    *expected += L'\\';
  *expected += path.filename().native();
  return CompareStringOrdinal(opened->c_str(), static_cast<int>(opened->size()), expected->c_str(),
                              static_cast<int>(expected->size()), TRUE) == CSTR_EQUAL;
}

// Deletes what `handle` holds (opened with DELETE and FILE_WRITE_ATTRIBUTES)
// as POSIX's unlink does: at once, and a file marked read-only included.
// Where the system has no such deletion (before Windows 10 1809, and Wine),
// the read-only mark is taken off first and the entry goes when the last
// handle to it closes.
bool delete_through(HANDLE handle) {
  FILE_DISPOSITION_INFO_EX posix{};
  posix.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
  if (SetFileInformationByHandle(handle, kFileDispositionInfoEx, &posix, sizeof posix))
    return true;
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // Zero times mean "leave them".
    basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO classic{};
  classic.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof classic) != 0;
}

// Removes the entry at `path` itself: a file, a link (never what it leads
// to) or an empty directory.
bool remove_entry(const fs::path& path) {
  const UniqueHandle entry = open_file(path, kDeleteAccess, OPEN_EXISTING, kEntryItself);
  return entry && is_entry_itself(entry.get(), path) && delete_through(entry.get());
}

bool write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0)
      return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// CREATE_NEW: whatever took the name (a file, or a link, whose target is
// never created) belongs to someone else.
UniqueHandle create_new(const fs::path& path, DWORD access, DWORD attributes) {
  return open_file(path, access, CREATE_NEW, attributes);
}

FileResult<> create_empty(const fs::path& path) {
  if (!create_new(path, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL))
    return std::unexpected(last_file_error());
  return {};
}

// Removes the temporary file of a rewrite that failed, and answers the
// error that stopped it.
std::unexpected<FileError> abandon(const fs::path& temporary) {
  const FileError error = last_file_error();
  DeleteFileW(temporary.c_str());
  return std::unexpected(error);
}

}  // namespace

FileResult<std::string> read_file_bounded(const fs::path& path, std::size_t limit) {
  // A link to a file is followed: the record may live elsewhere. Without
  // FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
  const UniqueHandle file = open_file(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (!file) {
    const FileError error = last_file_error();
    // A directory refuses to open as a file with "access denied".
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && is_directory(attributes))
      return std::unexpected(not_a_file());
    return std::unexpected(error);
  }
  // A pipe, a console or a device (names such as NUL or COM1 open one) is
  // no file of the home.
  if (GetFileType(file.get()) != FILE_TYPE_DISK)
    return std::unexpected(not_a_file());
  const FileError too_large{FileError::Kind::TooLarge, {}};
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size))
    return std::unexpected(last_file_error());
  if (static_cast<std::uint64_t>(size.QuadPart) > limit)
    return std::unexpected(too_large);

  std::string content;
  content.reserve(static_cast<std::size_t>(size.QuadPart));
  std::array<char, 16384> buffer;
  // The size was a hint only: the writer may still be adding to the file,
  // so the limit holds against what was read, one byte past it at most.
  while (true) {
    const std::size_t wanted = std::min(buffer.size(), limit + 1 - content.size());
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(wanted), &got, nullptr))
      return std::unexpected(last_file_error());
    if (got == 0)
      return content;
    content.append(buffer.data(), got);
    if (content.size() > limit)
      return std::unexpected(too_large);
  }
}

FileResult<> write_empty_marker(const fs::path& path) {
  UniqueHandle marker =
      open_file(path, GENERIC_WRITE | kDeleteAccess, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (!marker) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND)
      return std::unexpected(last_file_error());
    return create_empty(path);
  }
  const auto info = attributes_of(marker.get());
  if (!info)
    return std::unexpected(last_file_error());
  BY_HANDLE_FILE_INFORMATION names{};
  if (GetFileType(marker.get()) != FILE_TYPE_DISK || is_directory(info->FileAttributes) ||
      !GetFileInformationByHandle(marker.get(), &names) || !is_entry_itself(marker.get(), path)) {
    return std::unexpected(not_a_file());
  }
  // A link, or a file with a second name elsewhere (which emptying would
  // empty there), makes way for a fresh empty file: the name is the perch's,
  // what it led to is not.
  if (is_link(info->FileAttributes) || names.nNumberOfLinks > 1) {
    if (!delete_through(marker.get()) || !marker.close())
      return std::unexpected(last_file_error());
    return create_empty(path);
  }
  FILE_END_OF_FILE_INFO end{};
  if (!SetFileInformationByHandle(marker.get(), FileEndOfFileInfo, &end, sizeof end))
    return std::unexpected(last_file_error());
  return {};
}

FileResult<> replace_file(const fs::path& path, std::string_view content,
                          std::string_view temporary_tag) {
  DWORD attributes = 0;
  {
    const UniqueHandle current =
        open_file(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!current)
      return std::unexpected(last_file_error());
    const auto info = attributes_of(current.get());
    if (!info || GetFileType(current.get()) != FILE_TYPE_DISK ||
        is_directory(info->FileAttributes) || is_link(info->FileAttributes) ||
        !is_entry_itself(current.get(), path)) {
      return std::unexpected(not_a_file());
    }
    attributes = info->FileAttributes;
  }
  const fs::path temporary = unique_name_beside(path, temporary_tag);
  {
    // Made with the attributes of the file it replaces (hidden, say), so
    // that the new text is never shown to more than the old one was.
    UniqueHandle out =
        create_new(temporary, GENERIC_WRITE | kDeleteAccess,
                   attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    if (!out)
      return std::unexpected(last_file_error());
    if (!write_all(out.get(), content)) {
      const FileError error = last_file_error();
      delete_through(out.get());
      return std::unexpected(error);
    }
    if (!out.close())
      return abandon(temporary);
  }
  // ReplaceFileW carries the replaced file's security descriptor (its
  // permissions) and attributes over to the new one. No flush to disk: the
  // file is a cache that the agents' side rebuilds, as on POSIX.
  if (!ReplaceFileW(path.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                    nullptr, nullptr)) {
    return abandon(temporary);
  }
  return {};
}

FileResult<> write_file_atomically(const fs::path& path, std::string_view content,
                                   std::string_view temporary_tag) {
  const fs::path temporary = unique_name_beside(path, temporary_tag);
  {
    // CREATE_NEW refuses anything at the name, a link or junction too.
    UniqueHandle out = create_new(temporary, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL);
    if (!out)
      return std::unexpected(last_file_error());
    if (!write_all(out.get(), content)) {
      const FileError error = last_file_error();
      out.close();
      DeleteFileW(temporary.c_str());
      return std::unexpected(error);
    }
    if (!out.close())
      return abandon(temporary);
  }
  // MOVEFILE_REPLACE_EXISTING replaces a link at `path` itself, never its
  // target.
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
    return abandon(temporary);
  return {};
}

FileResult<> remove_file(const fs::path& path) {
  const UniqueHandle entry = open_file(path, kDeleteAccess, OPEN_EXISTING, kEntryItself);
  if (!entry)
    return std::unexpected(last_file_error());
  const auto info = attributes_of(entry.get());
  if (!info)
    return std::unexpected(last_file_error());
  // A directory stays; a link to one goes, as a link.
  if (is_directory(info->FileAttributes) && !is_link(info->FileAttributes))
    return std::unexpected(file_error(std::make_error_code(std::errc::is_a_directory)));
  // A link that the system opens as its target cannot be removed as itself.
  if (!is_entry_itself(entry.get(), path))
    return std::unexpected(file_error(std::make_error_code(std::errc::operation_not_permitted)));
  if (!delete_through(entry.get()))
    return std::unexpected(last_file_error());
  return {};
}

bool is_plain_directory(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && is_directory(attributes) && !is_link(attributes);
}

bool is_plain_file(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !is_directory(attributes) && !is_link(attributes);
}

fs::path resolved_directory(const fs::path& path) {
  return path;
}

FileResult<> check_not_linked(const fs::path& file) {
  // The directory first: a junction there would lead the file elsewhere.
  for (const fs::path& name : {file.parent_path(), file}) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && is_link(attributes))
      return std::unexpected(not_a_file());
  }
  return {};
}

std::error_code create_private_directories(const fs::path& path) {
  // The profile's ACL, which new directories inherit, keeps them private.
  std::error_code error;
  if (fs::exists(fs::symlink_status(path, error)))
    return {};
  error.clear();
  fs::create_directories(path, error);
  return error;
}

FileResult<> create_private_file(const fs::path&) {
  // SQLite creates it with the ACL the directory passes on; nothing to set.
  return {};
}

void remove_tree(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return;
  if (is_link(attributes)) {
    remove_entry(path);
    return;
  }
  if (!is_directory(attributes))
    return;
  // Walked with a list rather than by recursion, so a tree of any depth
  // costs no stack; directories go after their contents, deepest first.
  std::vector<fs::path> pending{path};
  std::vector<fs::path> directories;
  while (!pending.empty()) {
    fs::path directory = std::move(pending.back());
    pending.pop_back();
    WIN32_FIND_DATAW found{};
    const UniqueSearchHandle search(FindFirstFileExW((directory / L"*").c_str(), FindExInfoBasic,
                                                     &found, FindExSearchNameMatch, nullptr,
                                                     FIND_FIRST_EX_LARGE_FETCH));
    if (search) {
      do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..")
          continue;
        fs::path child = directory / name;
        // A link inside is removed as a link; its target is not entered.
        if (is_directory(found.dwFileAttributes) && !is_link(found.dwFileAttributes)) {
          pending.push_back(std::move(child));
        } else {
          remove_entry(child);
        }
      } while (FindNextFileW(search.get(), &found));
    }
    directories.push_back(std::move(directory));
  }
  for (auto it = directories.rbegin(); it != directories.rend(); ++it)
    remove_entry(*it);
}

}  // namespace kiv
