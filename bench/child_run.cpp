/*
 * Starts a program with posix_spawn, optionally collects its standard output through a pipe, reaps
 * it and reports its exit code and CPU time. The order matters: the parent closes its write end,
 * reads to the end of the output, and only then waits. Small owning types release the descriptors
 * and the spawn actions on the throwing paths too. The peak memory measurement is the same run
 * with a wrapper program put in front, whose output is parsed as two numbers.
 */
#include "child_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <system_error>

extern char** environ;

namespace kiv::bench {
namespace {

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Owns one descriptor; -1 stands for none, so reset can be repeated and the destructor then closes
// nothing.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

ChildRun run_child(const std::vector<std::string>& argv, bool keep_output) {
  std::vector<char*> args;
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  // posix_spawn finds the end of the argument list by this null pointer.
  args.push_back(nullptr);

  int ends[2] = {-1, -1};
  if (keep_output && ::pipe2(ends, O_CLOEXEC) != 0)
    fail("pipe2");
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);

  FileActions actions;
  if (keep_output) {
    ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1);
  } else {
    ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  }
  ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (const int rc = ::posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), environ);
      rc != 0) {
    // posix_spawn returns its error number instead of setting errno, which is where fail looks for
    // it.
    errno = rc;
    fail("cannot start " + argv[0]);
  }

  ChildRun run;
  if (keep_output) {
    write_end.reset();  // so that the read below ends when the child does
    char buffer[4096];
    ssize_t got;
    // Reading comes before waiting: a child that fills the pipe blocks until it is emptied, so
    // waiting first could hang both processes.
    while ((got = ::read(read_end.get(), buffer, sizeof buffer)) != 0) {
      if (got > 0)
        run.output.append(buffer, static_cast<std::size_t>(got));
      else if (errno != EINTR)
        break;
    }
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR)
      fail("wait4");
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return run;
}

PeakRss measure_peak_rss(const std::vector<std::string>& argv) {
  std::vector<std::string> wrapped{KIV_PEAK_RSS};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  const ChildRun run = run_child(wrapped, true);
  PeakRss peak;
  // An output of "0 5120" gives exit code 0 and 5120 KiB; an empty one leaves the defaults, -1 and
  // 0.
  std::istringstream(run.output) >> peak.exit_code >> peak.max_rss_kib;
  if (run.exit_code != 0)
    peak.exit_code = -1;
  return peak;
}

}  // namespace kiv::bench
