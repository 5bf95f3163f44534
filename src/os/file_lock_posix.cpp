#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/file_lock.h"

namespace kiv {
namespace {

struct CloseAtEnd {
  int fd;
  ~CloseAtEnd() { ::close(fd); }
};

}  // namespace

struct FileLock::Held {
  explicit Held(int descriptor) : fd(descriptor) {}
  ~Held() { ::close(fd); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  int fd;
};

FileLock::FileLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

std::expected<FileLock, std::error_code> FileLock::take(const std::filesystem::path& file) {
  // O_NONBLOCK: a pipe planted at the name opens at once instead of waiting
  // for a writer, and is then refused below.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  auto held = std::make_unique<Held>(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  if (!S_ISREG(status.st_mode))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // flock, not fcntl's locks: those of one process do not exclude each
  // other, and closing any descriptor of the file would drop them.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    if (errno != EINTR)
      return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  return FileLock(std::move(held));
}

std::expected<LockProbe, std::error_code> probe_file_lock(const std::filesystem::path& file) {
  // O_NONBLOCK as above: a pipe at the name must not hold the look.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return LockProbe::NoFile;
    if (errno == ELOOP)
      return LockProbe::NotHeld;  // a link, which take() never locks
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  const CloseAtEnd owned{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  if (!S_ISREG(status.st_mode))
    return LockProbe::NotHeld;
  while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return LockProbe::Held;
    if (errno != EINTR)
      return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  // Closing the descriptor releases the shared lock at once.
  return LockProbe::NotHeld;
}

}  // namespace kiv
