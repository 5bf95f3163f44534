// `murl mcp` through its standard streams, as a coding assistant drives it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "murl_fixture.h"

namespace kiv {
namespace {

using Json = nlohmann::json;

// Drives `murl mcp` in batches: session() writes an initialize request and one tools/call per
// entry to standard input, runs the process to its end and hands back the results by position.
// Index 0 holds the initialize result, so the n-th call's result is at index n. The process has
// ended when session() returns, so what one session leaves for the next passes through the
// fixture's home directory. That is how the tests show mail waiting for an agent that is away.
class MurlMcpTest : public test_support::MurlTest {
 protected:
  // One session: initialize, then each call's tools/call; every line of
  // standard output must be one reply, in order.
  std::vector<Json> session(const std::vector<std::string>& args, const std::vector<Json>& calls,
                            test_support::RunOptions options = {}) {
    std::string input =
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
        R"("capabilities":{},"clientInfo":{"name":"e2e","version":"1"}}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n";
    // initialize took id 0, so calls count from 1; the notification has no id and must get no
    // reply.
    int id = 1;
    for (const auto& call : calls) {
      input += Json{{"jsonrpc", "2.0"}, {"id", id++}, {"method", "tools/call"}, {"params", call}}
                   .dump() +
               "\n";
    }
    options.stdin_text = input;
    std::vector<std::string> command{"mcp"};
    command.insert(command.end(), args.begin(), args.end());
    const auto run = murl(command, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("murl: serving the tools of agent"), std::string::npos) << run.err;
    std::vector<Json> results;
    std::istringstream lines(run.out);
    // With two calls the ids must run 0, 1, 2. A stray line on standard output fails to parse or
    // breaks the count.
    int expected_id = 0;
    for (std::string line; std::getline(lines, line);) {
      const Json reply = Json::parse(line);
      EXPECT_EQ(reply["id"], expected_id++) << line;
      results.push_back(reply["result"]);
    }
    // This check does not stop the test, so callers assert the size before they index.
    EXPECT_EQ(results.size(), calls.size() + 1) << run.out;
    return results;
  }

  static Json call(const char* tool, Json arguments) {
    return Json{{"name", tool}, {"arguments", std::move(arguments)}};
  }
};

TEST_F(MurlMcpTest, MailBetweenTwoSessionsWaitsForTheOneThatIsGone) {
  const auto opened = session({"--id", "alice"}, {call("whoami", Json::object())});
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0]["serverInfo"]["name"], "murl");
  EXPECT_EQ(opened[1]["structuredContent"]["murl_id"], "alice");

  // alice's first session left her a perch but no listener, hence "queued" rather than "sent".
  const auto sent =
      session({"--id", "bob"}, {call("send_message", {{"to", "alice"}, {"body", "lunch?"}})});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["structuredContent"]["results"][0]["status"], "queued");

  // Two reads in one session: the first takes the message, so the second must find nothing.
  const auto read = session({"--id", "alice"}, {call("read_messages", Json::object()),
                                                call("read_messages", Json::object())});
  ASSERT_EQ(read.size(), 3u);
  const Json messages = read[1]["structuredContent"]["messages"];
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["from"], "bob");
  EXPECT_EQ(messages[0]["body"], "lunch?");
  EXPECT_TRUE(read[2]["structuredContent"]["messages"].empty());
}

TEST_F(MurlMcpTest, WithoutIdOrMurlTheIdIsMadeUp) {
  test_support::RunOptions options;
  options.env["MURL"] = std::nullopt;
  const auto results = session({}, {call("whoami", Json::object())}, options);
  ASSERT_EQ(results.size(), 2u);
  const std::string id = results[1]["structuredContent"]["murl_id"];
  // The made-up id ends in a hyphen and six lowercase hex digits. The prefix may hold hyphens
  // itself, so `my-dir-0a1b2c` would match.
  EXPECT_TRUE(std::regex_match(id, std::regex(R"([A-Za-z0-9._-]+-[0-9a-f]{6})"))) << id;
}

TEST_F(MurlMcpTest, AnIdTheRuleRefusesIsAUsageError) {
  const auto run = murl({"mcp", "--id", "a/b"}, {.stdin_text = ""});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(run.out.empty());
}

// Run before every prompt: it only looks, says one line when mail waits,
// and never stands in the prompt's way with a failure.
TEST_F(MurlMcpTest, ThePromptHookSaysOneLineWhenMailWaitsAndCreatesNothing) {
  test_support::RunOptions no_murl;
  no_murl.env["MURL"] = std::nullopt;
  // No id, an id without a perch and an invalid id must all end quietly with 0.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"hook", "prompt"},
                                               {"hook", "prompt", "alice"},
                                               {"hook", "prompt", "not/an/id"}}) {
    const auto quiet = murl(args, no_murl);
    EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
  }
  // This must come before the first session, which creates the murlery.
  EXPECT_FALSE(std::filesystem::exists(home_.kiv_home().murlery_path()));

  session({"--id", "alice"}, {});
  murl({"send", "--from", "bob", "alice", "one"});
  murl({"send", "--from", "carol", "alice", "two"});
  test_support::RunOptions as_alice;
  as_alice.env["MURL"] = "alice";
  // Both runs finish before the loop body starts. The second still counts two messages, so the
  // hook does not consume mail.
  for (const auto& run : {murl({"hook", "prompt", "alice"}), murl({"hook", "prompt"}, as_alice)}) {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "2 unread messages for alice, from bob and carol: use read_messages\n");
  }
}

}  // namespace
}  // namespace kiv
