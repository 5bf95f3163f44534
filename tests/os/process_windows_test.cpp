// Process probes on real child processes, run under Windows or Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include "os/process.h"
#include "support/child_process.h"

namespace kiv {
namespace {

TEST(ProcessTest, ProbesOnRealProcessesOfWindows) {
  EXPECT_TRUE(process_alive(GetCurrentProcessId()));
  EXPECT_FALSE(process_alive(0));
  EXPECT_FALSE(process_alive(0xFFFFFFF0u));
  terminate_process(0);  // nothing to end, nothing reported
  terminate_process(0xFFFFFFF0u);

  test_support::ChildProcess child;
  EXPECT_TRUE(process_alive(child.pid()));
  terminate_process(child.pid());
  EXPECT_TRUE(child.wait_for_forced_end());
  EXPECT_FALSE(process_alive(test_support::dead_pid()));
}

}  // namespace
}  // namespace kiv
