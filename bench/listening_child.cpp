/*
 * Runs a listener as a child process with its standard output and standard error on pipes. The
 * constructor returns only once the ready text has appeared on standard error, so a caller can
 * send at once; after that, lines are counted on standard output, and the destructor ends and
 * reaps the child. Reads go through one helper that polls first, so a silent child cannot hold a
 * caller much beyond its deadline.
 */
#include "listening_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kiv::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Reads what `fd` has within `left`; the bytes read, 0 at its end, -1 when
// nothing came.
ssize_t read_some(int fd, char* buffer, std::size_t size, std::chrono::milliseconds left) {
  pollfd entry{fd, POLLIN, 0};
  // poll takes a negative timeout as waiting without limit, so time already overrun is raised to
  // 0.
  if (::poll(&entry, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0)
    return -1;
  const ssize_t n = ::read(fd, buffer, size);
  // An interrupted read counts as nothing yet, and the caller tries again; other read errors
  // become 0 and look like the end.
  return n < 0 && errno == EINTR ? -1 : std::max<ssize_t>(n, 0);
}

}  // namespace

ListeningChild::ListeningChild(const std::vector<std::string>& argv,
                               const std::string& ready_text) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made as 1 and 2 survive the exec, while the pipe descriptors themselves are closed
  // by O_CLOEXEC.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  out_ = out[0];
  err_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
  // Text is gathered across reads because the ready text may arrive in pieces.
  std::string said;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (said.find(ready_text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      throw std::runtime_error(argv[0] + " did not get ready: " + said);
    char buffer[512];
    const ssize_t n = read_some(err_, buffer, sizeof buffer, left);
    if (n == 0)
      throw std::runtime_error(argv[0] + " stopped: " + said);
    if (n > 0)
      said.append(buffer, static_cast<std::size_t>(n));
  }
}

ListeningChild::~ListeningChild() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    // With WNOHANG, 0 means the child is still running. It has five seconds to act on SIGTERM
    // before SIGKILL, and the blocking wait after that reaps it.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ::close(out_);
  ::close(err_);
}

// The count is a total since the child started: with 200 lines seen, a caller expecting 100 more
// passes 300. The 60 seconds cover the whole wait, not each read.
bool ListeningChild::wait_for_lines(std::size_t count) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  char buffer[64 * 1024];
  while (lines_ < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      return false;
    const ssize_t n = read_some(out_, buffer, sizeof buffer, left);
    if (n == 0)
      return false;
    if (n > 0)
      lines_ += static_cast<std::size_t>(std::count(buffer, buffer + n, '\n'));
  }
  return true;
}

}  // namespace kiv::bench
