#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "agent/atomic_file.h"
#include "home/file_io.h"

namespace kiv {
namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

// Owns a file descriptor; closed on every path.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  // Closing is where a delayed write error can show; it is reported.
  std::error_code close() {
    if (fd_ < 0)
      return {};
    // Not retried on EINTR: the descriptor is released either way.
    return ::close(std::exchange(fd_, -1)) == 0 ? std::error_code{} : last_error();
  }

 private:
  int fd_;
};

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::error_code write_new_file(const std::filesystem::path& file, std::string_view content) {
  // O_EXCL with O_CREAT refuses anything at the name, a dangling link too.
  Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0)
    return last_error();
  if (auto error = write_all(fd.get(), content))
    return error;
  return fd.close();
}

}  // namespace

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path,
                                                           std::string_view content) {
  const auto temporary = unique_name_beside(path);
  std::error_code error = write_new_file(temporary, content);
  if (!error && ::rename(temporary.c_str(), path.c_str()) != 0)
    error = last_error();
  if (error) {
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace kiv
