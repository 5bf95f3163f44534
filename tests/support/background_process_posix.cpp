/*
 * Starts a child program with its output and error on two pipes, and lets a test signal, freeze or
 * await it. The constructor spawns the child and then a thread running collect(), which reads both
 * pipes to their end and calls mark_outputs_closed(). freeze() and wait_exit() poll waitpid, and
 * the one that sees the child end stores the result in status_, after which no signal is sent to
 * that id. status_ is used without mutex_, so those calls must not overlap.
 */
#include "support/background_process.h"
#include "support/run_process_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kiv::test_support {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::optional<std::string>>& env) {
  int out[2], err[2];
  // Close-on-exec keeps these ends out of other programs started meanwhile, where a stray write
  // end would hold off end of file. The dup2 actions below give this child copies without the
  // flag.
  if (::pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2 failed");
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("pipe2 failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // The stop signals that tests send reach the child with their default
  // reaction even when this run ignores them (started under nohup, or as a
  // background job of a shell).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  auto args = argv;
  auto environment = environment_with(env);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, args[0].c_str(), &actions, &attributes, c_string_array(args).data(),
                    c_string_array(environment).data());
  pid_ = static_cast<std::uint32_t>(pid);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // posix_spawn returns the error number rather than setting errno. The destructor does not run
  // when a constructor throws, so the read ends are closed here.
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
  }
  collector_ = std::thread([this, o = out[0], e = err[0]] { collect(o, e); });
}

BackgroundProcess::~BackgroundProcess() {
  if (!status_) {
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    wait_exit(std::chrono::seconds(30));
  }
  // The child is gone, so its pipes are at their end, unless it left a
  // descendant holding them: the collector gives up on its own then.
  collector_.join();
}

void BackgroundProcess::collect(std::intptr_t out, std::intptr_t err) {
  const int out_fd = static_cast<int>(out);
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {static_cast<int>(err), POLLIN, 0}};
  int open = 2;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (open > 0 && std::chrono::steady_clock::now() < give_up) {
    // The 100 ms timeout brings the loop back to the give_up check even when a pipe stays open and
    // silent.
    if (::poll(fds, 2, 100) <= 0)
      continue;
    for (auto& entry : fds) {
      if (entry.fd < 0 || entry.revents == 0)
        continue;
      char buffer[8192];
      const ssize_t n = ::read(entry.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        ::close(entry.fd);
        // poll skips negative descriptors, so the other pipe can go on alone.
        entry.fd = -1;
        --open;
      } else {
        append(entry.fd == out_fd, std::string_view(buffer, static_cast<std::size_t>(n)));
      }
    }
  }
  for (auto& entry : fds) {
    if (entry.fd >= 0)
      ::close(entry.fd);
  }
  mark_outputs_closed();
}

void BackgroundProcess::signal(int number) {
  // Once the child is reaped, the system may give its id to another process.
  if (!status_)
    ::kill(static_cast<pid_t>(pid_), number);
}

bool BackgroundProcess::freeze(std::chrono::milliseconds limit) {
  signal(SIGSTOP);
  // The kernel reports the stop to the parent only once the whole group
  // has stopped.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int status = 0;
    const pid_t reaped = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG | WUNTRACED);
    if (reaped == static_cast<pid_t>(pid_)) {
      if (WIFSTOPPED(status))
        return true;
      // The child ended instead of stopping. This waitpid reaped it, so the status must be kept
      // here for wait_exit().
      status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    } else if (reaped < 0 && errno != EINTR) {
      status_ = -1;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return false;
}

std::optional<int> BackgroundProcess::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int status = 0;
    const pid_t reaped = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    if (reaped == static_cast<pid_t>(pid_)) {
      // A child killed by SIGKILL (9) gives 137; one that exits with 3 gives 3.
      status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    } else if (reaped < 0 && errno != EINTR) {
      // waitpid failed for good, as when there is no such child to wait for; -1 ends the loop in
      // place of a real status.
      status_ = -1;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // What the child wrote before it ended is collected before anyone looks.
  std::unique_lock lock(mutex_);
  // This wait comes on top of limit, and the status is returned even if a pipe is still open after
  // it.
  changed_.wait_for(lock, std::chrono::seconds(5), [&] { return outputs_closed_; });
  return status_;
}

}  // namespace kiv::test_support
