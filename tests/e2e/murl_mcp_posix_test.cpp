// `murl mcp` whose assistant died while its input stays open.
#include <signal.h>

#include <gtest/gtest.h>

#include <sys/types.h>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "murl_fixture.h"

namespace kiv {
namespace {

class MurlMcpPosixTest : public test_support::MurlTest {};

TEST_F(MurlMcpPosixTest, EndsWhenItsParentIsGoneThoughItsInputIsOpen) {
  const auto pid_file = home_.root() / "pid";
  const auto err_file = home_.root() / "err";
  // The subshell that starts the server ends a second later (the server
  // has met its parent by then); `sleep` keeps the server's input open for
  // longer than the server may take to notice.
  const std::string script =
      "(sleep 10 | \"" + std::string(MURL_EXE) + "\" mcp --id orphan >/dev/null 2>\"" +
      err_file.string() + "\" & echo $! >\"" + pid_file.string() + "\"; sleep 1) >/dev/null 2>&1";
  test_support::RunOptions options;
  for (const auto& [name, value] : home_.child_env())
    options.env.try_emplace(name, value);
  const auto run = test_support::run_process({"/bin/sh", "-c", script}, options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  bool ended = false;
  for (int look = 0; look < 80 && !ended; ++look) {
    ended = kill(pid, 0) != 0;
    if (!ended)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(ended);
  EXPECT_NE(test_support::read_file(err_file).find("is gone"), std::string::npos);
}

TEST_F(MurlMcpPosixTest, ASubscriberHearsOfMailThatCameWhileItWasIdle) {
  const std::string murl = "\"" + std::string(MURL_EXE) + "\"";
  const std::string lines =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"
      "\n"
      R"({"jsonrpc":"2.0","id":1,"method":"resources/subscribe","params":{"uri":"murl://inbox"}})"
      "\n";
  // The input stays open around the send, as an assistant's does.
  const std::string script = "(printf '%s' '" + lines + "'; sleep 1; " + murl +
                             " send --from bob sub hi >/dev/null; sleep 2) | " + murl +
                             " mcp --id sub";
  test_support::RunOptions options;
  for (const auto& [name, value] : home_.child_env())
    options.env.try_emplace(name, value);
  const auto run = test_support::run_process({"/bin/sh", "-c", script}, options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(
      run.out.find(
          R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":{"uri":"murl://inbox"}})"),
      std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace kiv
