/*
 * Starts a child with posix_spawn on three pipes and serves them all from one poll loop, so that a
 * child filling one output pipe is not left stuck while another is read. A pipe end that is
 * finished is reset to -1, and the loop runs until the three parent ends are all -1 or the time to
 * give up has come. After that the child is reaped and its status is split into an exit code or a
 * signal. The two helpers at the end build the environment and the pointer arrays that the spawn
 * call takes.
 */
#include "support/run_process_posix.h"
#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace kiv::test_support {
namespace {

struct Pipe {
  Fd read;
  Fd write;
};

// Both ends are close-on-exec, so a child started meanwhile by another thread does not keep them
// open. The copies dup2 makes in this call's child lose that flag and stay open there.
Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  return {Fd(fds[0]), Fd(fds[1])};
}

// Writes to the child's input without letting a child that stopped reading
// end this process with SIGPIPE: the signal is held back for this thread and
// taken off again if the write raised it.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  ssize_t sent = ::write(fd, data, size);
  if (sent < 0 && errno == EPIPE) {
    // The zero timeout takes a pending SIGPIPE without waiting; if the process ignores the signal,
    // none is pending and the call fails at once with EAGAIN.
    const timespec no_wait{};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
    // sigtimedwait() may have changed errno, and the caller should see why the write failed.
    errno = EPIPE;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return sent;
}

}  // namespace

RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options) {
  Pipe in = make_pipe();
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  if (options.stdout_unread)
    out.read.reset();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
  // The child starts with the default reaction to a broken pipe, whatever
  // this process chose for itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  // The pointer arrays point into these copies, so args and env must stay unchanged until the
  // spawn is done. argv needs at least one entry, as args.front() is the program.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment_with(options.env);
  auto arg_pointers = c_string_array(args);
  auto env_pointers = c_string_array(env);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, args.front().c_str(), &actions, &attributes,
                              arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number instead of setting errno.
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + args.front() + ": " + std::strerror(spawned));
  }
  // The parent gives up its copies of the child's ends; while it held a write end, reading that
  // pipe would never come to an end.
  in.read.reset();
  out.write.reset();
  err.write.reset();

  RunResult result;
  std::string pending_input = options.stdin_text.value_or("");
  std::size_t written = 0;
  // Without input the pipe is closed at once, so the child reads an end instead of waiting.
  if (pending_input.empty())
    in.write.reset();
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  // A killed child's own children may keep the pipes open; stop reading
  // a while after the kill all the same.
  const auto give_up = deadline + std::chrono::seconds(5);
  while (out.read.get() >= 0 || err.read.get() >= 0 || in.write.get() >= 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= give_up)
      break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // Past the deadline the child is killed once, and the loop goes on to collect output still in
    // the pipes. With the default timeout the kill comes at 60 seconds and the loop stops by about
    // 65.
    if (left.count() <= 0 && !result.timed_out) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      in.write.reset();
    }
    // poll() skips entries with a negative descriptor and leaves their revents at 0, so closed
    // ends need no special case.
    pollfd fds[3] = {
        {out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}, {in.write.get(), POLLOUT, 0}};
    int wait_ms = result.timed_out ? 1000 : static_cast<int>(std::max<long long>(left.count(), 1));
    if (::poll(fds, 3, wait_ms) < 0 && errno != EINTR)
      break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0)
        continue;
      char buffer[4096];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        (i == 0 ? out.read : err.read).reset();
      }
    }
    if (fds[2].revents != 0) {
      ssize_t sent = write_without_sigpipe(in.write.get(), pending_input.data() + written,
                                           pending_input.size() - written);
      if (sent > 0)
        written += static_cast<std::size_t>(sent);
      // Closing after the last byte gives the child its end of input; a failed write means that it
      // no longer reads.
      if (sent < 0 || written == pending_input.size())
        in.write.reset();
    }
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Just one of the two applies: a child killed at the deadline keeps exit_code -1 and gets
  // term_signal SIGKILL.
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    result.term_signal = WTERMSIG(status);
  return result;
}

std::vector<std::string> environment_with(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    // Changed names are left out here and added below, so none appears twice: A=0, B=2, C=3 with A
    // set to 1 and B removed gives C=3, A=1.
    if (!changes.contains(text.substr(0, text.find('='))))
      env.push_back(std::move(text));
  }
  for (const auto& [name, value] : changes) {
    if (value)
      env.push_back(name + "=" + *value);
  }
  return env;
}

std::vector<char*> c_string_array(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts)
    result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace kiv::test_support
