// The process probes where only POSIX can show them: a probe that the
// system refuses, from a process that has given up its privileges.
// POSIX only: windows_gaps.h, kPrivileges.
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "os/process.h"

namespace kiv {
namespace {

TEST(ProcessTest, AProcessOfAnotherUserIsAliveToAnUnprivilegedProbe) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root can take on another user to probe from";
  const pid_t owner = ::getpid();
  const pid_t prober = ::fork();
  ASSERT_GE(prober, 0);
  if (prober == 0) {
    // Only async-signal-safe calls here: the test process may have threads.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(3);
    // The probe must meet a refusal, or this test shows nothing.
    if (::kill(owner, 0) == 0 || errno != EPERM)
      ::_exit(4);
    ::_exit(process_alive(static_cast<std::uint32_t>(owner)) && process_alive(1) ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(prober, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not drop privileges, 4: no EPERM, 1: not alive";
}

}  // namespace
}  // namespace kiv
