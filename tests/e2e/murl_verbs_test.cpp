// The agent's verbs end to end: whoami, ring, inbox --wait, send to several
// agents, history and --verbatim, as real murl processes on a temporary
// kiv home, with listeners on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "e2e/murl_fixture.h"
#include "support/background_process.h"
#include "support/run_process.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test_support::BackgroundProcess;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempHome;

using test_support::kWait;

// Plays conversations between agents with real murl processes that share one home per test.
// start() runs the commands that wait (listeners, a ring, an inbox) in the background, while
// murl() and murl_as() run a command to its end. A typical test starts the waiting side, waits for
// a line that shows it is ready or has received something, acts for the other agent, then checks
// exit status and output. A bare directory under the murlery makes an agent that can be written to
// but does not listen, so sends to it report "queued", and sends to a listener report "sent".
class VerbsE2eTest : public ::testing::Test {
 protected:
  // With MURL unset by default, a command has an agent of its own only when a test gives it one.
  // The "(anonymous)" senders expected below depend on this.
  VerbsE2eTest() { home_.set_env("MURL", std::nullopt); }

  // MURL is assigned even when no id is given, so the child then runs without one. The caller owns
  // the process and must keep the pointer for as long as the test needs it.
  std::unique_ptr<BackgroundProcess> start(std::vector<std::string> args,
                                           const std::optional<std::string>& murl_id = {}) {
    args.insert(args.begin(), MURL_EXE);
    auto env = home_.child_env();
    env["MURL"] = murl_id;
    return std::make_unique<BackgroundProcess>(args, env);
  }
  // Returns once the listener has announced its address. A send made earlier could find no
  // listener and report "queued" where a test expects "sent". The check is an EXPECT because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  std::unique_ptr<BackgroundProcess> listening(const std::string& id) {
    auto listener = start({"listen", "--json", id});
    EXPECT_TRUE(listener->wait_for_err("listening as " + id + " at ", kWait)) << listener->err();
    return listener;
  }
  // kWait replaces any time-out the caller put in the options, so a command that hangs fails the
  // test instead of blocking it.
  RunResult murl(std::vector<std::string> args, RunOptions options = {}) const {
    options.timeout = kWait;
    return test_support::run_murl(home_, std::move(args), std::move(options));
  }
  RunResult murl_as(const std::string& id, std::vector<std::string> args) const {
    return murl(std::move(args), {.env = {{"MURL", id}}});
  }
  static json body_of_line(const std::string& line) { return json::parse(line)["body"]; }

  TempHome home_{"kiv"};
};

TEST_F(VerbsE2eTest, WhoamiNamesMurlsAgent) {
  const auto without = murl({"whoami"});
  EXPECT_EQ(without.exit_code, 2);
  EXPECT_NE(without.err.find("MURL"), std::string::npos) << without.err;
  EXPECT_EQ(without.out, "");

  // An agent without a perch is still a valid answer: the id comes from MURL and is_live is false.
  EXPECT_EQ(murl_as("zoe", {"whoami", "--json"}).out, R"({"murl_id":"zoe","is_live":false})"
                                                      "\n");
  // No process runs for zoe: a record with state "live" and pid "none" is enough for whoami to
  // call her live.
  fs::create_directories(home_.murlery() / "zoe");
  test_support::write_file(home_.murlery() / "zoe" / "info.json",
                           R"({"murl_id":"zoe","started":"s","mode":"m","pid":"none",)"
                           R"("session_id":"x","state":"live"})");
  EXPECT_EQ(murl_as("zoe", {"whoami", "--json"}).out, R"({"murl_id":"zoe","is_live":true})"
                                                      "\n");
  EXPECT_EQ(murl_as("zoe", {"whoami"}).out, "zoe (live)\n");
  // A MURL that no perch can have is a usage error too, named as such.
  const auto bad = murl_as("a/b", {"whoami"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("MURL"), std::string::npos) << bad.err;
}

TEST_F(VerbsE2eTest, MurlIsTheDefaultSenderAndGetsAPerchForTheAnswer) {
  fs::create_directories(home_.murlery() / "dave");
  struct Case {
    std::vector<std::string> args;
    const char* sender;  // as dave's inbox shows it
  };
  // An explicit --from wins over MURL. An empty one is explicit too, so it sends anonymously and
  // does not fall back to erin.
  const Case cases[] = {
      {{"send", "dave", "from murl"}, "erin"},
      {{"send", "--from", "frank", "dave", "explicit"}, "frank"},
      {{"send", "--from", "", "dave", "anonymous"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    ASSERT_EQ(murl_as("erin", c.args).exit_code, 0);
    // Reading also consumes the message, so each round finds a single line; json::parse would
    // throw on two.
    const auto line = murl({"inbox", "--json", "dave"}).out;
    EXPECT_EQ(json::parse(line)["from"], c.sender) << line;
  }
  // A sender gets a perch, so an answer to it is queued, not refused.
  EXPECT_TRUE(fs::is_directory(home_.murlery() / "erin"));
  EXPECT_EQ(murl({"send", "--from", "dave", "erin", "answer"}).out, "queued erin\n");
  EXPECT_EQ(murl_as("erin", {"inbox"}).out, "dave: answer\n");
}

TEST_F(VerbsE2eTest, RingReturnsTheAnswerAndConsumesIt) {
  auto alice = listening("alice");
  // bob does not listen: MURL names him, and the answer waits in his spool.
  auto ring = start({"ring", "--json", "alice", "what", "is", "it?"}, "bob");
  // The ring is still blocked at this point. alice must have the question before the test answers
  // for her.
  ASSERT_TRUE(alice->wait_for_out_lines(1, kWait)) << alice->err();
  // The separate words of the command line arrive joined by single spaces.
  EXPECT_EQ(body_of_line(alice->out_lines()[0]), "what is it?");
  EXPECT_EQ(json::parse(alice->out_lines()[0])["from"], "bob");
  const auto answered = murl_as("alice", {"send", "bob", "42"});
  EXPECT_EQ(answered.out, "queued bob\n") << answered.err;

  ASSERT_EQ(ring->wait_exit(kWait), 0) << ring->err();
  EXPECT_EQ(ring->out(), R"({"target":"alice","status":"sent_and_replied","reply":"42"})"
                         "\n");
  // Consumed: the inbox does not show it again, the history still has it.
  EXPECT_EQ(murl({"inbox", "bob"}).out, "");
  // One message only: bob's history holds the mail he received, not the question he sent.
  const auto history = json::parse(murl({"history", "--json", "bob"}).out);
  ASSERT_EQ(history["messages"].size(), 1u) << history;
  EXPECT_EQ(history["messages"][0]["body"], "42");
  // A number here marks a message as delivered; one still waiting has null, as the history test
  // below shows.
  EXPECT_TRUE(history["messages"][0]["delivered_at"].is_number());
}

// A listening sender's listener journals the answer before it prints it,
// so the ring finds it in the spool. Whether the listener shows it too
// depends on which of the two readers takes the row first.
TEST_F(VerbsE2eTest, RingFindsTheAnswerItsSendersListenerJournaled) {
  auto alice = listening("alice");
  auto bob = listening("bob");
  auto ring = start({"ring", "--json", "alice", "ready?"}, "bob");
  ASSERT_TRUE(alice->wait_for_out_lines(1, kWait)) << alice->err();
  // "sent" and not "queued", because this time bob has a listener that takes the answer directly.
  ASSERT_EQ(murl_as("alice", {"send", "bob", "ready"}).out, "sent bob\n");
  ASSERT_EQ(ring->wait_exit(kWait), 0) << ring->err();
  EXPECT_EQ(ring->out(), R"({"target":"alice","status":"sent_and_replied","reply":"ready"})"
                         "\n");
}

TEST_F(VerbsE2eTest, RingWithoutAnAnswerOrWithoutAListener) {
  auto alice = listening("alice");
  // The question arrives, yet the run fails with 1 and prints nothing on standard output: only an
  // answer counts as success once a listener has the message.
  const auto unanswered = murl_as("bob", {"ring", "--timeout", "0.2", "alice", "anyone?"});
  EXPECT_EQ(unanswered.exit_code, 1);
  EXPECT_EQ(unanswered.out, "");
  EXPECT_NE(unanswered.err.find("delivered to alice, but no answer came"), std::string::npos)
      << unanswered.err;

  // carol has a perch and no listener: queued, and no wait for an answer
  // that cannot come (the default time-out is far above the test's bound).
  fs::create_directories(home_.murlery() / "carol");
  // Queued counts as success with a null reply, whereas the missing perch below ends with 1.
  const auto queued = murl_as("bob", {"ring", "--json", "carol", "later?"});
  EXPECT_EQ(queued.exit_code, 0) << queued.err;
  EXPECT_EQ(queued.out, R"({"target":"carol","status":"queued","reply":null})"
                        "\n");
  const auto nobody = murl_as("bob", {"ring", "--json", "nobody", "hello?"});
  EXPECT_EQ(nobody.exit_code, 1);
  EXPECT_EQ(nobody.out, R"({"target":"nobody","status":"no_perch","reply":null})"
                        "\n");
}

TEST_F(VerbsE2eTest, InboxWaitIsWokenByASendOrTimesOut) {
  fs::create_directories(home_.murlery() / "dave");
  // Without --json a time-out is told by the exit status alone; with it, the same status comes
  // with an error object.
  const auto quiet = murl({"inbox", "--wait", "0.2", "dave"});
  EXPECT_EQ(quiet.exit_code, 1);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  const auto quiet_json = murl({"inbox", "--json", "--wait", "0.2", "dave"});
  EXPECT_EQ(quiet_json.exit_code, 1);
  EXPECT_EQ(json::parse(quiet_json.out)["error"], "timeout");

  // Nothing signals that the inbox has begun to wait, and nothing needs to: it must print the
  // message whether the send comes before or after. The 20 seconds only have to outlast a slow
  // start.
  auto waiting = start({"inbox", "--json", "--wait", "20"}, "dave");
  // A message the inbox would not print (above --max-bytes) does not wake
  // a waiting inbox that is limited; this one has the default limit.
  ASSERT_EQ(murl({"send", "--from", "erin", "dave", "wake", "up"}).exit_code, 0);
  ASSERT_EQ(waiting->wait_exit(kWait), 0) << waiting->err();
  ASSERT_EQ(waiting->out_lines().size(), 1u);
  EXPECT_EQ(body_of_line(waiting->out_lines()[0]), "wake up");

  // "too long" has 8 bytes, above the limit of 4, so the inbox runs into its time-out after half a
  // second and leaves the message in place.
  auto limited = start({"inbox", "--max-bytes", "4", "--wait", "0.5", "dave"});
  ASSERT_EQ(murl({"send", "dave", "too long"}).exit_code, 0);
  EXPECT_EQ(limited->wait_exit(kWait), 1);
  EXPECT_EQ(limited->out(), "");

  for (const char* body : {"one", "two", "three"})
    ASSERT_EQ(murl({"send", "dave", body}).exit_code, 0);
  // "too long" still waits ahead of these three, and the limit of 5 passes over it. --count 1 then
  // takes only "one".
  EXPECT_EQ(murl({"inbox", "--count", "1", "--max-bytes", "5", "dave"}).out, "(anonymous): one\n");
  // "three" has exactly 5 bytes, so the limit includes its own value. A count above what is left
  // returns what there is.
  EXPECT_EQ(murl({"inbox", "--count", "5", "--max-bytes", "5", "dave"}).out,
            "(anonymous): two\n(anonymous): three\n");
}

TEST_F(VerbsE2eTest, BroadcastAndRepeatedTargets) {
  auto alice = listening("alice");
  auto bob = listening("bob");
  // carol does not listen and is not among the targets; the two listeners are reported one per
  // line.
  const auto all = murl_as("carol", {"send", "--all", "stand", "up"});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(all.out, "sent alice\nsent bob\n");
  for (auto* listener : {alice.get(), bob.get()}) {
    ASSERT_TRUE(listener->wait_for_out_lines(1, kWait));
    EXPECT_EQ(body_of_line(listener->out_lines()[0]), "stand up");
    EXPECT_EQ(json::parse(listener->out_lines()[0])["from"], "carol");
  }
  // The sender is left out of its own broadcast.
  const auto from_alice = murl_as("alice", {"send", "--all", "hi"});
  EXPECT_EQ(from_alice.out, "sent bob\n");

  // With --to naming the targets, every bare word belongs to the message. One delivery is enough
  // for exit status 0, even though the other target has no perch.
  const auto some = murl(
      {"send", "--json", "--from", "carol", "--to", "alice", "--to", "nobody", "two", "words"});
  EXPECT_EQ(some.exit_code, 0) << some.err;
  EXPECT_EQ(some.out, R"({"target":"alice","status":"sent","queued":false})"
                      "\n"
                      R"({"target":"nobody","status":"no_perch","queued":false})"
                      "\n");
  // No target could be reached, so this run fails.
  const auto none = murl({"send", "--to", "nobody", "--to", "nemo", "hi"});
  EXPECT_EQ(none.exit_code, 1);
}

TEST_F(VerbsE2eTest, HistoryListsKeptMessagesAndCreatesNothing) {
  const auto missing = murl({"history", "--json", "ghost"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(json::parse(missing.out)["error"], "no_perch");
  // Checked before dave's directory is made, since that creates the root as well.
  EXPECT_FALSE(fs::exists(home_.kiv_home().root()));

  fs::create_directories(home_.murlery() / "dave");
  for (const char* body : {"first", "second", "third"})
    ASSERT_EQ(murl({"send", "--from", "", "dave", body}).exit_code, 0);
  // Takes the oldest message, "first", which leaves one delivered and two pending for the checks
  // below.
  ASSERT_EQ(murl({"inbox", "--count", "1", "dave"}).exit_code, 0);

  // --limit 2 keeps the newest two but lists them oldest first, so "first" drops out.
  const auto newest = json::parse(murl_as("dave", {"history", "--json", "--limit", "2"}).out);
  ASSERT_EQ(newest["messages"].size(), 2u);
  EXPECT_EQ(newest["messages"][0]["body"], "second");
  EXPECT_EQ(newest["messages"][1]["body"], "third");
  EXPECT_TRUE(newest["messages"][1]["delivered_at"].is_null());

  const auto table = murl({"history", "dave"});
  EXPECT_EQ(table.exit_code, 0);
  EXPECT_EQ(table.out.find("ID  TIME"), 0u) << table.out;
  // The state column is as wide as "delivered", 9 columns. With the gap of two, "pending" is
  // therefore followed by four spaces.
  EXPECT_NE(table.out.find("delivered  first"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("pending    third"), std::string::npos) << table.out;
  // Looking changed nothing: two still wait.
  EXPECT_EQ(murl({"inbox", "dave"}).out, "(anonymous): second\n(anonymous): third\n");
}

TEST_F(VerbsE2eTest, VerbatimKeepsIndentationThatTrimmingTakes) {
  fs::create_directories(home_.murlery() / "dave");
  const std::string patch = "    def f():\n        return 1\n\n";
  // The same text is sent twice, with and without --verbatim, so that the two bodies can be
  // compared below.
  ASSERT_EQ(murl({"send", "--verbatim", "dave"}, {.stdin_text = patch}).exit_code, 0);
  ASSERT_EQ(murl({"send", "dave"}, {.stdin_text = patch}).exit_code, 0);
  // Even --verbatim refuses a message of nothing but white space, so the inbox holds only the two
  // messages above.
  const auto blank = murl({"send", "--verbatim", "dave"}, {.stdin_text = " \n\t"});
  EXPECT_EQ(blank.exit_code, 1);
  EXPECT_NE(blank.err.find("empty"), std::string::npos);

  const auto lines = murl({"inbox", "--json", "dave"});
  // JSON escapes the line feeds inside a body, so the first raw one ends the first message.
  const auto first = lines.out.substr(0, lines.out.find('\n'));
  const auto second = lines.out.substr(first.size() + 1);
  EXPECT_EQ(json::parse(first)["body"], patch);
  // Trimming takes the four leading spaces and the two final line feeds; the eight spaces inside
  // the text stay.
  EXPECT_EQ(json::parse(second)["body"], "def f():\n        return 1");
}

}  // namespace
}  // namespace kiv
