// Test support for the reliability tests: a child process whose standard
// output the test reads line by line while the child runs, and which the
// test may kill at any moment.
//
// Every wait is bounded; the destructor kills and reaps a child that is still
// there, so a failing test leaves no process behind.
//
// Thread safety: one object belongs to one thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace kiv::test_support {

class SpawnedProcess {
 public:
  // Starts argv[0] (a path) with `argv`; standard output is a pipe to us,
  // standard error is shared with the test.
  explicit SpawnedProcess(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv)
      args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      ::close(fds[0]);
      throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    }
    out_ = fds[0];
  }

  ~SpawnedProcess() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    ::close(out_);
  }

  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Reads what the child has written within `limit` and returns the number
  // of complete lines read so far in all. Returns early once at least
  // `wanted` lines are in, or when the child closed its output.
  std::size_t read_lines(std::size_t wanted, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (lines_ < wanted && !closed_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        break;
      pollfd entry{out_, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
        continue;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) {
        closed_ = n == 0 || errno != EINTR;
        continue;
      }
      for (ssize_t i = 0; i < n; ++i)
        lines_ += buffer[i] == '\n';
    }
    return lines_;
  }

  void kill(int signal) { ::kill(pid_, signal); }

  // Reaps the child (killing it after 30 s) and returns its wait status.
  int wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (true) {
      const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
      if (reaped == pid_ || (reaped < 0 && errno != EINTR))
        break;
      if (std::chrono::steady_clock::now() > deadline)
        ::kill(pid_, SIGKILL);
      ::usleep(1000);
    }
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  bool closed_ = false;
  std::size_t lines_ = 0;
};

}  // namespace kiv::test_support
