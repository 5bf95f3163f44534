/*
 * Forks children that only sleep and exit, and tracks in reaped_ whether their id has been given
 * back. Until a child is reaped its id stays reserved, so signals and waits reach the right
 * process.
 */
#include "support/child_process.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kiv::test_support {
namespace {

pid_t fork_child(unsigned lifetime_seconds) {
  const pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls here: the parent may have other threads.
    ::sleep(lifetime_seconds);
    ::_exit(0);
  }
  return pid;
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

ChildProcess::ChildProcess(unsigned lifetime_seconds)
    : pid_(static_cast<std::uint32_t>(fork_child(lifetime_seconds))) {}

ChildProcess::~ChildProcess() {
  if (reaped_)
    return;
  ::kill(static_cast<pid_t>(pid_), SIGKILL);
  reap(static_cast<pid_t>(pid_));
}

void ChildProcess::wait_until_exited() {
  siginfo_t info{};
  // WNOWAIT leaves the ended child unreaped, so wait_for_signal() or the destructor can still
  // collect it.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

std::optional<int> ChildProcess::wait_for_signal() {
  const int status = reap(static_cast<pid_t>(pid_));
  // Keeps the destructor from killing or waiting on an id that may by now name another process.
  reaped_ = true;
  if (WIFSIGNALED(status))
    return WTERMSIG(status);
  return std::nullopt;
}

std::uint32_t dead_pid() {
  const pid_t pid = fork_child(0);
  reap(pid);
  return static_cast<std::uint32_t>(pid);
}

}  // namespace kiv::test_support
