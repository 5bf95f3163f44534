// POSIX only: ownership of a file descriptor, for every file, lock and
// socket the platform layer opens.
//
// Thread safety: a UniqueFd is one owner's; distinct descriptors are
// independent.
#pragma once

#include <unistd.h>

#include <utility>

namespace kiv {

// Owns a file descriptor (-1: none); closed on every path.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { close(); }

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }

  // Closes now; false when the system reports that the writes did not all
  // make it (errno says why). Not retried on EINTR: on Linux the descriptor
  // is released either way, and a retry could close one that another thread
  // just opened.
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace kiv
