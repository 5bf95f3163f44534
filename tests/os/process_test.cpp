#include "os/process.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/child_process.h"

namespace kiv {
namespace {

using test_support::ChildProcess;
using test_support::dead_pid;

TEST(ProcessTest, AliveExactlyForExistingProcesses) {
  EXPECT_TRUE(process_alive(test_support::own_pid()));
  ChildProcess child;
  EXPECT_TRUE(process_alive(child.pid()));
  // Ids that kill() would read as groups or as every process name none here.
  for (std::uint32_t pid : {0u, 2147483648u, 4294967295u})
    EXPECT_FALSE(process_alive(pid)) << pid;
  EXPECT_FALSE(process_alive(dead_pid()));
}

TEST(ProcessTest, AncestorsBeginWithTheParentAndNeverRepeatOrNameInit) {
  const auto ancestors = ancestor_process_ids();
  const auto parent = parent_process_id();
  if (parent && *parent > 1) {
    ASSERT_FALSE(ancestors.empty());
    EXPECT_EQ(ancestors.front(), *parent);
  }
  for (std::size_t i = 0; i < ancestors.size(); ++i) {
    EXPECT_GT(ancestors[i], 1u);
    EXPECT_NE(ancestors[i], current_process_id());
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_NE(ancestors[i], ancestors[j]);
  }
  EXPECT_LE(ancestor_process_ids(1).size(), 1u);
}

TEST(ProcessTest, ExitedButUnreapedProcessIsAlive) {
  ChildProcess child(0);
  child.wait_until_exited();
  EXPECT_TRUE(process_alive(child.pid()));
}

TEST(ProcessTest, TerminateEndsARunningProcessAtOnce) {
  ChildProcess child;
  terminate_process(child.pid());
  EXPECT_TRUE(child.wait_for_forced_end());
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
  EXPECT_TRUE(bystander.wait_for_forced_end());
}

}  // namespace
}  // namespace kiv
