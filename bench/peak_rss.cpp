// kiv_peak_rss PROGRAM [ARGS...]: runs PROGRAM with its output discarded and
// prints "<exit status> <peak resident set size in KiB>" of it.
//
// A process started straight from the benchmark binary would not do: until
// it calls exec, a child shares (vfork) or copies (fork) its parent's memory,
// and the kernel counts that toward the child's peak. This launcher is small,
// so what it lends its child stays below anything worth measuring.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kiv_peak_rss PROGRAM [ARGS...]\n");
    return 2;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("kiv_peak_rss: fork");
    return 1;
  }
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[1], argv + 1);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("kiv_peak_rss: wait4");
      return 1;
    }
  }
  std::printf("%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
  return 0;
}
