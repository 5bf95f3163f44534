// murl's command line where only POSIX can set the scene: standard input
// opened on a directory, through the shell.
// POSIX only: windows_gaps.h, kPosixShells.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/murl_fixture.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

class MurlCliPosixTest : public test_support::MurlTest {};

TEST_F(MurlCliPosixTest, StandardInputThatCannotBeReadIsReportedAndNothingIsSent) {
  fs::create_directories(home_.murlery() / "beta");
  test_support::RunOptions options;
  for (const auto& [name, value] : home_.child_env())
    options.env.try_emplace(name, value);
  // The shell opens the directory for reading, which succeeds; murl's read
  // of it is what fails.
  const auto result = test_support::run_process(
      {"/bin/sh", "-c", "exec \"$0\" send beta < \"$1\"", MURL_EXE, home_.root().string()},
      options);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "murl: error reading standard input: Is a directory\n");
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(fs::exists(home_.murlery() / "beta" / "spool.db"));
}

}  // namespace
}  // namespace kiv
