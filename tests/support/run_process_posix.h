// Test support, POSIX only: the pieces of starting a child that
// run_process, run_in_terminal and BackgroundProcess share.
//
// Thread safety: the functions read the process environment, which the
// tests do not change while children start; a Fd is one owner's.
#pragma once

#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv::test_support {

// A file descriptor, closed when its owner goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// This process's environment as NAME=VALUE entries, with `changes` applied:
// a value sets a variable, nullopt removes it.
std::vector<std::string> environment_with(
    const std::map<std::string, std::optional<std::string>>& changes);

// The null-terminated array of pointers into `texts` that exec and spawn
// take; valid while `texts` is unchanged.
std::vector<char*> c_string_array(std::vector<std::string>& texts);

}  // namespace kiv::test_support
