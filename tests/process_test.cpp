#include "home/process.h"

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "support/child_process.h"

namespace kiv {
namespace {

using test_support::ChildProcess;
using test_support::dead_pid;

TEST(ProcessTest, AliveExactlyForExistingProcesses) {
  EXPECT_TRUE(process_alive(static_cast<std::uint32_t>(::getpid())));
  ChildProcess child;
  EXPECT_TRUE(process_alive(child.pid()));
  // Ids that kill() would read as groups or as every process name none here.
  for (std::uint32_t pid : {0u, 2147483648u, 4294967295u})
    EXPECT_FALSE(process_alive(pid)) << pid;
  EXPECT_FALSE(process_alive(dead_pid()));
}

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

TEST(ProcessTest, ExitedButUnreapedProcessIsAlive) {
  ChildProcess child(0);
  child.wait_until_exited();
  EXPECT_TRUE(process_alive(child.pid()));
}

TEST(ProcessTest, TerminateEndsARunningProcessAtOnce) {
  ChildProcess child;
  terminate_process(child.pid());
  EXPECT_EQ(child.wait_for_signal(), SIGKILL);
}

TEST(ProcessTest, TerminateOfNoSingleProcessDoesNothing) {
  // kill() would read 0 as this process's own group and 4294967295 (-1) as
  // every process there is. Both probes share one guard, so a broken guard
  // shows in process_alive first and the ASSERT keeps the signal from going
  // out to the machine.
  ChildProcess bystander;
  for (std::uint32_t pid : {0u, 2147483648u, 4294967295u, dead_pid()}) {
    ASSERT_FALSE(process_alive(pid)) << pid;
    terminate_process(pid);
  }
  EXPECT_TRUE(process_alive(bystander.pid()));
  terminate_process(bystander.pid());
  EXPECT_EQ(bystander.wait_for_signal(), SIGKILL);
}

}  // namespace
}  // namespace kiv
