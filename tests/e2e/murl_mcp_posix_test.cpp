// `murl mcp` whose assistant died while its input stays open.
#include <signal.h>

#include <gtest/gtest.h>

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "murl_fixture.h"

namespace kiv {
namespace {

class MurlMcpPosixTest : public test_support::MurlTest {
 protected:
  // Runs a shell script with the test home's environment; `murl` in it
  // names the executable.
  test_support::RunResult shell(const std::string& script) {
    test_support::RunOptions options;
    for (const auto& [name, value] : home_.child_env())
      options.env.try_emplace(name, value);
    return test_support::run_process(
        {"/bin/sh", "-c", "murl=\"" + std::string(MURL_EXE) + "\"\n" + script}, options);
  }

  static constexpr const char* kOpening =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n";
};

// While it runs, the server is the agent's listener: online and live, its
// mail taken directly and acknowledged, read by its tools; the prompt hook
// of the assistant that started it finds it without being told its id.
TEST_F(MurlMcpPosixTest, WhileItRunsTheAgentIsOnlineAndItsMailComesDirect) {
  const std::string read =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"read_messages","arguments":{"peek":true}}})";
  const auto root = home_.root().string();
  const auto run = shell(
      "(printf '%s' '" + std::string(kOpening) + "'; sleep 1; \"$murl\" send --from bob srv hi >'" +
      root + "/send'; \"$murl\" list --json >'" + root + "/list'; MURL= \"$murl\" hook prompt >'" +
      root + "/hook'; printf '%s\\n' '" + read + "'; sleep 1) | \"$murl\" mcp --id srv");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(test_support::read_file(home_.root() / "send"), "sent srv\n");
  EXPECT_EQ(test_support::read_file(home_.root() / "list"),
            R"({"online":[{"id":"srv","pending":1,"state":"live","online":true,"is_live":true}],)"
            R"("offline":[]})"
            "\n");
  EXPECT_EQ(test_support::read_file(home_.root() / "hook"),
            "1 unread message for srv, from bob: use read_messages\n");
  EXPECT_NE(run.out.find(R"(\"via\":\"direct\")"), std::string::npos) << run.out;

  // Gone with its session: offline, and a send is queued for the next one.
  const auto after = murl({"send", "--from", "bob", "srv", "again"});
  EXPECT_EQ(after.out, "queued srv\n");
}

TEST_F(MurlMcpPosixTest, TerminatedItGivesUpThePerch) {
  const std::string input = (home_.root() / "input").string();
  for (const char* signal : {"TERM", "INT"}) {
    // The input stays open (a FIFO this shell holds) until after the signal.
    const auto run =
        shell("rm -f '" + input + "'; mkfifo '" + input + "'\n\"$murl\" mcp --id sig <'" + input +
              "' >/dev/null 2>&1 & pid=$!\nexec 3>'" + input +
              "'\nsleep 1; \"$murl\" list --json; kill -" + signal +
              " $pid; wait $pid; echo \"status=$?\"; exec 3>&-");
    EXPECT_NE(run.out.find(R"({"id":"sig","pending":0,"state":"live","online":true)"),
              std::string::npos)
        << signal << run.out;
    EXPECT_NE(run.out.find("status=0\n"), std::string::npos) << signal << run.out << run.err;
    const auto listed = murl({"list", "--json"});
    EXPECT_EQ(listed.out.find(R"("online":true)"), std::string::npos) << signal << listed.out;
    EXPECT_FALSE(std::filesystem::exists(home_.kiv_home().perch("sig")->ready_file())) << signal;
  }
}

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
