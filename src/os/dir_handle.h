// An open directory, and the files in it reached through it rather than by
// a path: a listener keeps its perch open for its whole life, so that a
// perch that someone swaps for a link meanwhile is never followed. What it
// writes, removes and locks stays in the directory it opened.
//
// On POSIX the descriptor is the directory itself (the *at() calls). On
// Windows the directory is held open without delete sharing, so it cannot
// be renamed, removed or replaced while held, and its files are reached by
// path through the file layer, which refuses reparse points at each name.
//
// Names are single components (a marker's, a record's), never paths.
//
// Platform layer: dir_handle_posix.cpp, dir_handle_windows.cpp.
//
// Thread safety: the calls only read the handle; any thread may make them
// at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "os/file_io.h"

namespace kiv {

class DirHandle {
 public:
  // The directory at `path` itself: a link or junction there, or anything
  // but a directory, is refused (std::errc::not_a_directory or the
  // system's error).
  static std::expected<DirHandle, std::error_code> open(const std::filesystem::path& path);

  DirHandle(DirHandle&& other) noexcept;
  DirHandle& operator=(DirHandle&& other) noexcept;
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  ~DirHandle();

  // Whether a regular file stands at `name` (not a link to one, not a
  // directory).
  bool has_file(const std::filesystem::path& name) const;
  // Whether anything stands at `name`.
  bool has_entry(const std::filesystem::path& name) const;
  // As the file layer's functions of the same names (file_io.h), in this
  // directory.
  FileResult<> remove_file(const std::filesystem::path& name) const;
  FileResult<> write_empty_marker(const std::filesystem::path& name) const;
  FileResult<> write_file_atomically(const std::filesystem::path& name, std::string_view content,
                                     std::string_view temporary_tag) const;

  // The path it was opened by, for messages and for what must go by path.
  const std::filesystem::path& path() const { return path_; }
  // The descriptor (POSIX) or handle (Windows), for the platform layer.
  std::intptr_t native() const { return native_; }

 private:
  DirHandle(std::filesystem::path path, std::intptr_t native)
      : path_(std::move(path)), native_(native) {}
  void close();

  std::filesystem::path path_;
  std::intptr_t native_ = -1;
};

}  // namespace kiv
