// Tests of the child-process runner the end-to-end tests stand on.
#include "support/run_process.h"

#include <gtest/gtest.h>

#include <csignal>

namespace kiv::test_support {
namespace {

using namespace std::chrono_literals;

TEST(RunProcess, CollectsBothOutputsAndTheExitStatus) {
  RunResult result = run_process({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"});
  EXPECT_EQ(result.out, "out");
  EXPECT_EQ(result.err, "err");
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.term_signal, 0);
  EXPECT_FALSE(result.timed_out);
}

TEST(RunProcess, SetsAndRemovesVariablesAndFeedsStandardInput) {
  RunOptions options;
  options.env = {{"HOME", std::nullopt}, {"RUN_PROCESS_TEST_VALUE", "set"}};
  options.stdin_text = std::string(100000, 'x');  // more than a pipe holds at once
  RunResult result = run_process(
      {"/bin/sh", "-c", "echo \"${HOME-unset} $RUN_PROCESS_TEST_VALUE\"; wc -c"}, options);
  EXPECT_EQ(result.out, "unset set\n100000\n");
  EXPECT_EQ(result.exit_code, 0);
}

TEST(RunProcess, KillsAChildThatOutlivesTheTimeout) {
  RunResult result = run_process({"/bin/sleep", "30"}, {.timeout = 200ms});
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.term_signal, SIGKILL);
  EXPECT_EQ(result.exit_code, -1);
}

TEST(RunProcess, UnreadStandardOutputBreaksTheChildsWrites) {
  // The child keeps the default reaction to a broken pipe: the signal ends it.
  RunResult result =
      run_process({"/bin/sh", "-c", "echo lost; echo after >&2"}, {.stdout_unread = true});
  EXPECT_EQ(result.term_signal, SIGPIPE);
}

}  // namespace
}  // namespace kiv::test_support
