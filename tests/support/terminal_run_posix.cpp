/*
 * Starts the child on a new pseudo-terminal with its standard error on a pipe, types the input,
 * then polls both streams until each has closed or the deadline passes. Only after that is the
 * child reaped and its status turned into an exit code.
 */
#include "support/run_process_posix.h"
#include "support/terminal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kiv::test_support {
namespace {

// Takes its message from errno, so call it before anything else can overwrite that.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string without_carriage_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

}  // namespace

TerminalRun run_in_terminal(const std::vector<std::string>& argv,
                            const std::map<std::string, std::optional<std::string>>& env,
                            const std::string& typed, std::chrono::milliseconds timeout) {
  int master_fd = -1;
  int slave_fd = -1;
  if (::openpty(&master_fd, &slave_fd, nullptr, nullptr, nullptr) != 0)
    fail("openpty");
  Fd master(master_fd);
  Fd slave(slave_fd);
  ::fcntl(master.get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(slave.get(), F_SETFD, FD_CLOEXEC);
  int err_fds[2];
  if (::pipe2(err_fds, O_CLOEXEC) != 0)
    fail("pipe2");
  Fd err_read(err_fds[0]);
  Fd err_write(err_fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Copies made by dup2 do not carry the close-on-exec flag, so the child keeps these three while
  // the originals close when it starts.
  posix_spawn_file_actions_adddup2(&actions, slave.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, slave.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
  std::vector<std::string> args = argv;
  std::vector<std::string> environment = environment_with(env);
  auto arg_pointers = c_string_array(args);
  auto env_pointers = c_string_array(environment);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, args.front().c_str(), &actions, nullptr,
                                    arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // posix_spawn returns its error instead of setting errno, which is where fail looks.
    errno = spawned;
    fail("cannot start " + args.front());
  }
  // The parent must drop its copies of the child's ends: while it held them, neither stream would
  // report its end and the loop below would run to the deadline.
  slave.reset();
  err_write.reset();

  // The line discipline holds the typing until the child reads it; Ctrl-D
  // at the start of a line is the end of input.
  const std::string keys = typed + "\x04";
  if (::write(master.get(), keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    fail("typing at the terminal");

  TerminalRun run;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A process started by the child that inherits either stream keeps this loop going after the
  // child itself has ended.
  while (master.get() >= 0 || err_read.get() >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // poll skips a negative descriptor and sets its revents to 0, so one stream can be finished
    // while the other is still read.
    pollfd fds[2] = {{master.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
    // After an interrupted poll revents are zero, so the inner loop does nothing and the time left
    // is worked out afresh.
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
      break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0)
        continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? run.screen : run.err).append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // The terminal reports EIO once the child has closed its side.
        (i == 0 ? master : err_read).reset();
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that exits just as the deadline passes still counts as timed out and keeps -1.
  if (WIFEXITED(status) && !run.timed_out)
    run.exit_code = WEXITSTATUS(status);
  run.screen = without_carriage_returns(std::move(run.screen));
  return run;
}

}  // namespace kiv::test_support
