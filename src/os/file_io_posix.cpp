#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "os/fd_io_posix.h"
#include "os/file_io.h"
#include "os/native_error.h"
#include "os/unique_fd_posix.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// O_NONBLOCK: a named pipe opens at once instead of waiting for a writer or
// a reader at its other end; on a regular file it changes nothing.
// O_NOCTTY: a terminal found at one of these names must not become ours.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
constexpr mode_t kNewDirectoryMode = 0700;

FileError not_a_file() {
  return {FileError::Kind::NotAFile, {}};
}

int open_file(const fs::path& path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool is_regular(int fd, struct stat& info) {
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// A fresh empty file in place of the name (a link, or a second name of some
// file): the name is the perch's, what it led to is not.
FileResult<> replace_with_empty_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(last_file_error());
  // O_EXCL: if anything took the name in between, it is left to whoever put
  // it there.
  const UniqueFd fd(open_file(path, kMarkerFlags | O_EXCL, kNewFileMode));
  if (!fd)
    return std::unexpected(last_file_error());
  return {};
}

// Removes the temporary file of a rewrite that failed, then answers `error`.
std::unexpected<FileError> abandon(const fs::path& temporary, std::error_code error) {
  ::unlink(temporary.c_str());
  return std::unexpected(file_error(error));
}

}  // namespace

FileResult<std::string> read_file_bounded(const fs::path& path, std::size_t limit) {
  // Looked at before opening, so a device or a pipe is never opened (opening
  // some devices acts on them), and again after, since the name may have
  // been given to something else in between.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::unexpected(last_file_error());
  if (!S_ISREG(info.st_mode))
    return std::unexpected(not_a_file());
  const UniqueFd fd(open_file(path, kReadFlags));
  if (!fd)
    return std::unexpected(last_file_error());
  if (!is_regular(fd.get(), info))
    return std::unexpected(not_a_file());
  const FileError too_large{FileError::Kind::TooLarge, {}};
  if (static_cast<std::uintmax_t>(info.st_size) > limit)
    return std::unexpected(too_large);

  std::string content;
  content.reserve(static_cast<std::size_t>(info.st_size));
  std::array<char, 16384> buffer;
  // The size was a hint only: the writer may still be adding to the file,
  // so the limit holds against what was read, one byte past it at most.
  while (true) {
    const std::size_t wanted = std::min(buffer.size(), limit + 1 - content.size());
    const ssize_t got = ::read(fd.get(), buffer.data(), wanted);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return std::unexpected(last_file_error());
    if (got == 0)
      return content;
    content.append(buffer.data(), static_cast<std::size_t>(got));
    if (content.size() > limit)
      return std::unexpected(too_large);
  }
}

FileResult<> write_empty_marker(const fs::path& path) {
  // A pipe, a socket or a device at the name stays as it is, unopened.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
    return std::unexpected(not_a_file());
  const UniqueFd fd(open_file(path, kMarkerFlags, kNewFileMode));
  if (!fd) {
    // ELOOP: a link stands at the name (O_NOFOLLOW).
    if (errno == ELOOP)
      return replace_with_empty_file(path);
    return std::unexpected(last_file_error());
  }
  if (!is_regular(fd.get(), info))
    return std::unexpected(not_a_file());
  // Emptying a file that has a second name elsewhere would empty it there.
  if (info.st_nlink > 1)
    return replace_with_empty_file(path);
  if (info.st_size != 0 && ::ftruncate(fd.get(), 0) != 0)
    return std::unexpected(last_file_error());
  return {};
}

FileResult<> replace_file(const fs::path& path, std::string_view content,
                          std::string_view temporary_tag) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::unexpected(last_file_error());
  if (!S_ISREG(info.st_mode))
    return std::unexpected(not_a_file());
  const fs::path temporary = unique_name_beside(path, temporary_tag);
  // O_EXCL | O_NOFOLLOW: whatever already stands at the temporary name,
  // link or file, belongs to someone else. Mode 0600 until the owner and
  // the bits are set, so the text is never open to more readers than the
  // file it replaces allows.
  UniqueFd fd(open_file(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd)
    return std::unexpected(last_file_error());
  // The owner is kept where the caller may give it away (root rewriting an
  // agent's file); elsewhere the file is the caller's, as it would be after
  // any rewrite. The owner comes first, since changing it clears set-id bits.
  (void)::fchown(fd.get(), info.st_uid, info.st_gid);
  if (::fchmod(fd.get(), info.st_mode & 07777) != 0 || !write_all(fd.get(), content))
    return abandon(temporary, last_system_error());
  // No fsync: the file is a cache that the agents' side rebuilds, so a
  // power cut that loses this rewrite costs little, while a flush to disk
  // would cost every stop the wait for one.
  if (!fd.close() || ::rename(temporary.c_str(), path.c_str()) != 0)
    return abandon(temporary, last_system_error());
  return {};
}

FileResult<> write_file_atomically(const fs::path& path, std::string_view content,
                                   std::string_view temporary_tag) {
  const fs::path temporary = unique_name_beside(path, temporary_tag);
  // O_EXCL with O_CREAT refuses anything at the name, a dangling link too.
  UniqueFd fd(
      open_file(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode));
  if (!fd)
    return std::unexpected(last_file_error());
  if (!write_all(fd.get(), content))
    return abandon(temporary, last_system_error());
  // Closing is where a delayed write error can show; it is reported.
  if (!fd.close() || ::rename(temporary.c_str(), path.c_str()) != 0)
    return abandon(temporary, last_system_error());
  return {};
}

FileResult<> remove_file(const fs::path& path) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (error)
    return std::unexpected(file_error(error));
  if (status.type() == fs::file_type::directory)
    return std::unexpected(file_error(std::make_error_code(std::errc::is_a_directory)));
  // False without an error: the name went in between.
  if (!fs::remove(path, error) && !error)
    error = std::make_error_code(std::errc::no_such_file_or_directory);
  if (error)
    return std::unexpected(file_error(error));
  return {};
}

bool is_plain_directory(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

bool is_plain_file(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

fs::path resolved_directory(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  return error ? path : resolved;
}

FileResult<> check_not_linked(const fs::path&) {
  return {};
}

std::error_code create_private_directories(const fs::path& path) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(path, error)))
    return {};
  // Parents first, from the deepest one that exists.
  const fs::path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    if (auto parent_error = create_private_directories(parent))
      return parent_error;
  }
  if (::mkdir(path.c_str(), kNewDirectoryMode) != 0)
    return errno == EEXIST ? std::error_code{} : last_system_error();
  // mkdir's bits pass through the umask; the directory just made is ours
  // and is set exactly (through a descriptor, so never through a link put
  // there meanwhile).
  const UniqueFd fd(open_file(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (fd && ::fstat(fd.get(), &info) == 0 && (info.st_mode & 07777) != kNewDirectoryMode)
    (void)::fchmod(fd.get(), kNewDirectoryMode);
  return {};
}

FileResult<> create_private_file(const fs::path& path) {
  // Never through a link in the directories either: the file would then be
  // made outside the home. The directory's real path must be its path, and
  // it is opened without following its last step.
  std::error_code error;
  const fs::path dir = fs::absolute(path.parent_path(), error).lexically_normal();
  const fs::path real = fs::canonical(dir, error);
  if (error || real != dir)
    return std::unexpected(not_a_file());
  const UniqueFd dir_fd(open_file(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir_fd)
    return std::unexpected(last_file_error());
  const UniqueFd fd(::openat(dir_fd.get(), path.filename().c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode));
  if (!fd)
    return errno == EEXIST ? FileResult<>{} : std::unexpected(last_file_error());
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && (info.st_mode & 07777) != kNewFileMode)
    (void)::fchmod(fd.get(), kNewFileMode);
  return {};
}

void remove_tree(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error)
    return;
  // remove_all removes a link inside the tree as a link and does not enter
  // it; at the top it would too, but says so here.
  if (fs::is_symlink(status)) {
    fs::remove(path, error);
  } else if (fs::is_directory(status)) {
    fs::remove_all(path, error);
  }
}

}  // namespace kiv
