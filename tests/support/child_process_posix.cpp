/*
 * Forks children that only sleep and exit, for tests that need a live, ended or reaped process.
 * The waitid calls look without reaping, while wait_for_forced_end() and the destructor reap
 * through reap(), which ends the child's hold on its id.
 */
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/child_process.h"

namespace kiv::test_support {

struct ChildProcess::Native {
  pid_t pid = 0;
  bool reaped = false;
};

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
  // A signal handler in the test program can interrupt the wait, which is then simply repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

ChildProcess::ChildProcess(unsigned lifetime_seconds)
    : native_(new Native{fork_child(lifetime_seconds)}) {}

ChildProcess::~ChildProcess() {
  // After reaping, the id may name another process, which SIGKILL must not reach.
  if (native_->reaped)
    return;
  ::kill(native_->pid, SIGKILL);
  reap(native_->pid);
}

std::uint32_t ChildProcess::pid() const {
  return static_cast<std::uint32_t>(native_->pid);
}

void ChildProcess::wait_until_exited() {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(native_->pid), &info, WEXITED | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
}

bool ChildProcess::has_ended() const {
  if (native_->reaped)
    return true;
  // WNOWAIT: the child stays unreaped, so its id still names it.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(native_->pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
  // With WNOHANG, waitid also succeeds when the child is still running and then leaves si_pid at
  // 0.
  return info.si_pid != 0;
}

bool ChildProcess::wait_for_forced_end() {
  const int status = reap(native_->pid);
  native_->reaped = true;
  // An exit of its own gives false, and so does death by another signal such as SIGTERM.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::uint32_t own_pid() {
  return static_cast<std::uint32_t>(::getpid());
}

std::uint32_t dead_pid() {
  const pid_t pid = fork_child(0);
  reap(pid);
  return static_cast<std::uint32_t>(pid);
}

}  // namespace kiv::test_support
