/*
 * Holds one directory descriptor and makes lookups, creations, removals and renames relative to
 * it, so a later change to the directory's path does not redirect them. open obtains the
 * descriptor, a move hands it over and leaves -1 behind, and close gives it up once. Lookups go
 * through stat_at and creations through open_at, and neither follows a link at the final name. The
 * writers rely on errno from the last failed call, so nothing may disturb it before it is read.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "os/dir_handle.h"
#include "os/fd_io_posix.h"
#include "os/native_error.h"
#include "os/unique_fd_posix.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

int fd_of(std::intptr_t native) {
  return static_cast<int>(native);
}

// Retries when a signal interrupts the open. On -1, errno is still that of the failed openat,
// which write_empty_marker needs to recognise ELOOP.
int open_at(int dir, const fs::path& name, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::openat(dir, name.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// False covers every failure, not just a missing name; info is meaningful only after true.
bool stat_at(int dir, const fs::path& name, struct stat& info) {
  return ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// A fresh empty file in place of the name (a link, or a second name of some
// file): the name is the directory's, what it led to is not.
FileResult<> replace_with_empty_file(int dir, const fs::path& name) {
  // ENOENT is accepted because a name that is already gone is what this step wants.
  if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT)
    return std::unexpected(last_file_error());
  // O_EXCL makes this fail if something takes the name after the unlink, rather than opening what
  // was put there.
  const UniqueFd fd(open_at(dir, name, kMarkerFlags | O_EXCL, kNewFileMode));
  if (!fd)
    return std::unexpected(last_file_error());
  return {};
}

}  // namespace

std::expected<DirHandle, std::error_code> DirHandle::open(const fs::path& path) {
  // O_NOFOLLOW with O_DIRECTORY: a link at the name is refused, not
  // entered.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // ELOOP is mapped so that a refused link reads as "not a directory" instead of as a link loop.
    if (errno == ELOOP)
      return std::unexpected(std::make_error_code(std::errc::not_a_directory));
    return std::unexpected(last_system_error());
  }
  return DirHandle(path, fd);
}

DirHandle::DirHandle(DirHandle&& other) noexcept
    : path_(std::move(other.path_)), native_(std::exchange(other.native_, -1)) {}

DirHandle& DirHandle::operator=(DirHandle&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep -1.
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

DirHandle::~DirHandle() {
  close();
}

void DirHandle::close() {
  // The field becomes -1 before the descriptor is closed, so a moved-from or already closed object
  // does nothing here.
  if (native_ >= 0)
    ::close(fd_of(std::exchange(native_, -1)));
}

bool DirHandle::has_file(const fs::path& name) const {
  struct stat info {};
  return stat_at(fd_of(native_), name, info) && S_ISREG(info.st_mode);
}

bool DirHandle::has_entry(const fs::path& name) const {
  struct stat info {};
  return stat_at(fd_of(native_), name, info);
}

FileResult<> DirHandle::remove_file(const fs::path& name) const {
  // unlinkat without AT_REMOVEDIR refuses a directory, and removes a link
  // itself.
  if (::unlinkat(fd_of(native_), name.c_str(), 0) != 0) {
    // Systems differ on the error for a directory, and EPERM has other causes too, so the entry's
    // type decides.
    if (errno == EISDIR || errno == EPERM) {
      struct stat info {};
      if (stat_at(fd_of(native_), name, info) && S_ISDIR(info.st_mode))
        return std::unexpected(FileError{FileError::Kind::NotAFile, {}});
    }
    return std::unexpected(last_file_error());
  }
  return {};
}

FileResult<> DirHandle::write_empty_marker(const fs::path& name) const {
  const int dir = fd_of(native_);
  struct stat info {};
  // Refuses a pipe or device before opening it. A missing name passes and is created below; a link
  // passes and ends in the ELOOP branch.
  if (stat_at(dir, name, info) && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
    return std::unexpected(FileError{FileError::Kind::NotAFile, {}});
  const UniqueFd fd(open_at(dir, name, kMarkerFlags, kNewFileMode));
  if (!fd) {
    // ELOOP: a link at the name, which is replaced, never followed.
    if (errno == ELOOP)
      return replace_with_empty_file(dir, name);
    return std::unexpected(last_file_error());
  }
  // The name may have changed hands since the first look, so the opened file is checked itself;
  // this also refreshes the link count and size used below.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::unexpected(FileError{FileError::Kind::NotAFile, {}});
  // Emptying a file that has a second name elsewhere would empty it there.
  if (info.st_nlink > 1)
    return replace_with_empty_file(dir, name);
  if (info.st_size != 0 && ::ftruncate(fd.get(), 0) != 0)
    return std::unexpected(last_file_error());
  return {};
}

FileResult<> DirHandle::write_file_atomically(const fs::path& name, std::string_view content,
                                              std::string_view temporary_tag) const {
  const int dir = fd_of(native_);
  // The temporary name lies in the same directory, so the rename stays within it.
  const fs::path temporary = unique_name_beside(name, temporary_tag);
  UniqueFd fd(
      open_at(dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode));
  if (!fd)
    return std::unexpected(last_file_error());
  const auto abandon = [&] {
    // Taken before unlinkat, which may overwrite errno.
    const FileError error = last_file_error();
    ::unlinkat(dir, temporary.c_str(), 0);
    return std::unexpected(error);
  };
  if (!write_all(fd.get(), content))
    return abandon();
  // Close comes first: if it reports a late write error, the rename is skipped and the old file
  // stays.
  if (!fd.close() || ::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0)
    return abandon();
  return {};
}

}  // namespace kiv
