#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "os/file_lock.h"
#include "os/native_error.h"
#include "os/unique_fd_posix.h"

namespace kiv {

struct FileLock::Held {
  UniqueFd fd;
};

FileLock::FileLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

namespace {

// O_NONBLOCK: a pipe planted at the name opens at once instead of waiting
// for a writer, and is then refused below.
constexpr int kLockFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

}  // namespace

std::expected<FileLock, std::error_code> FileLock::take(const std::filesystem::path& file) {
  return lock_opened(std::make_unique<Held>(UniqueFd(::open(file.c_str(), kLockFlags, 0600))));
}

std::expected<FileLock, std::error_code> FileLock::take_in(const DirHandle& dir,
                                                           const std::filesystem::path& name) {
  return lock_opened(std::make_unique<Held>(
      UniqueFd(::openat(static_cast<int>(dir.native()), name.c_str(), kLockFlags, 0600))));
}

std::expected<FileLock, std::error_code> FileLock::lock_opened(std::unique_ptr<Held> held) {
  if (!held->fd)
    return std::unexpected(last_system_error());
  const int fd = held->fd.get();
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return std::unexpected(last_system_error());
  if (!S_ISREG(status.st_mode))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // flock, not fcntl's locks: those of one process do not exclude each
  // other, and closing any descriptor of the file would drop them.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    if (errno != EINTR)
      return std::unexpected(last_system_error());
  }
  return FileLock(std::move(held));
}

std::expected<LockProbe, std::error_code> probe_file_lock(const std::filesystem::path& file) {
  // O_NONBLOCK as above: a pipe at the name must not hold the look.
  const UniqueFd owned(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!owned) {
    if (errno == ENOENT)
      return LockProbe::NoFile;
    if (errno == ELOOP)
      return LockProbe::NotHeld;  // a link, which take() never locks
    return std::unexpected(last_system_error());
  }
  const int fd = owned.get();
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return std::unexpected(last_system_error());
  if (!S_ISREG(status.st_mode))
    return LockProbe::NotHeld;
  while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return LockProbe::Held;
    if (errno != EINTR)
      return std::unexpected(last_system_error());
  }
  // Closing the descriptor releases the shared lock at once.
  return LockProbe::NotHeld;
}

}  // namespace kiv
