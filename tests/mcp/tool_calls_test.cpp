/*
 * Calls the messaging tools in process, with no transport between, and checks the JSON they answer
 * with. Mail lives on disk in a temporary home, so a message sent in one call as alice is there
 * for a later call as bob, though the two share no object. The fixture first gives both agents a
 * perch, then the tests go through its call helper, which also compares the text form of a result
 * with its structured form. Tests of blocking tools have a second thread send the mail that ends
 * the wait.
 */
#include "mcp/tool_calls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mcp/server.h"
#include "ops/send.h"
#include "storage/spool.h"
#include "support/ops_fixture.h"
#include "support/temp_home.h"

namespace kiv::mcp {
namespace {

class ToolCallTest : public ::testing::Test {
 protected:
  // Servers of both agents, so each has a perch to receive in.
  ToolCallTest() {
    // Both servers are gone when the constructor returns, and only what they left on disk stays.
    // The tests therefore run with neither agent online, which the whoami and ring tests rely on.
    Server alice({home_.kiv_home(), "alice", "1"});
    Server bob({home_.kiv_home(), "bob", "1"});
  }

  // Calls the tool as `id` and checks the result's two forms agree.
  Json call(const std::string& id, std::string_view tool, const Json& arguments) {
    // The context is built anew for every call and has no holder callback, so nothing carries over
    // between calls except the files of the home.
    const Json result = call_tool_result(call_tool({home_.kiv_home(), id}, tool, arguments));
    EXPECT_EQ(result["content"].size(), 1u);
    EXPECT_EQ(result["content"][0]["type"], "text");
    // Only a successful result has structuredContent. The key must not be looked up in an error
    // result, because operator[] on a const Json requires that the key exists.
    if (!result["isError"].get<bool>()) {
      EXPECT_EQ(Json::parse(result["content"][0]["text"].get<std::string>()),
                result["structuredContent"]);
    }
    return result;
  }

  // Call this only on a result that should be an error: a success fails the expectation on
  // isError, yet its text is still returned.
  static std::string error_text(const Json& result) {
    EXPECT_TRUE(result["isError"].get<bool>());
    EXPECT_FALSE(result.contains("structuredContent"));
    return result["content"][0]["text"];
  }

  test_support::TempHome home_;
};

// Two messages are queued so that order shows: a peek limited to one must give the older, and the
// later read must still give both.
TEST_F(ToolCallTest, MailSentIsReadOnceOldestFirstAndPeekLeavesIt) {
  for (const char* body : {"first", "second"}) {
    const Json sent = call("alice", "send_message", {{"to", "bob"}, {"body", body}});
    EXPECT_EQ(
        sent["structuredContent"],
        (Json{
            {"results",
             Json::array({Json{
                 {"target", "bob"}, {"status", "queued"}, {"queued", true}, {"via", "spool"}}})}}));
  }
  const Json peeked = call("bob", "read_messages", {{"peek", true}, {"limit", 1}});
  ASSERT_EQ(peeked["structuredContent"]["messages"].size(), 1u);
  const Json message = peeked["structuredContent"]["messages"][0];
  EXPECT_EQ(message["from"], "alice");
  EXPECT_EQ(message["body"], "first");
  EXPECT_EQ(message["via"], "spool");
  EXPECT_TRUE(message["spool_id"].is_number_integer());
  EXPECT_TRUE(message["queued_at"].is_number_integer());
  EXPECT_TRUE(message["received_at"].is_number_integer());

  // No limit and no peek: this read takes both messages out of the spool. Two results here prove
  // that the peek before it removed nothing.
  const Json read = call("bob", "read_messages", Json::object());
  ASSERT_EQ(read["structuredContent"]["messages"].size(), 2u);
  EXPECT_EQ(read["structuredContent"]["messages"][1]["body"], "second");
  // JSON null is accepted in place of an arguments object. The empty list shows that the read
  // above consumed the mail.
  EXPECT_TRUE(call("bob", "read_messages", nullptr)["structuredContent"]["messages"].empty());
}

TEST_F(ToolCallTest, SendingFailsOnlyWhenEveryTargetRefuses) {
  // Results keep the order of the targets, so bob is at index 0 and the unknown agent at index 1.
  // One delivery is enough to make the whole call a success.
  const Json mixed = call("alice", "send_message", {{"to", {"bob", "nobody"}}, {"body", "hi"}});
  EXPECT_FALSE(mixed["isError"].get<bool>());
  EXPECT_EQ(
      mixed["structuredContent"]["results"][1],
      (Json{{"target", "nobody"}, {"status", "no_perch"}, {"queued", false}, {"via", nullptr}}));

  const std::string none =
      error_text(call("alice", "send_message", {{"to", "nobody"}, {"body", "hi"}}));
  EXPECT_NE(none.find("nobody"), std::string::npos);
  // The target is good here and the body is at fault: it is blank once trimmed, and that alone
  // makes the call an error.
  const std::string empty =
      error_text(call("alice", "send_message", {{"to", "bob"}, {"body", "  \n"}}));
  EXPECT_NE(empty.find("empty"), std::string::npos);
}

// While another listener holds the perch, the mail is that one's: every
// tool that reads it says so, and the rest work.
TEST_F(ToolCallTest, MailHeldElsewhereIsNotReadButSendingWorks) {
  call("alice", "send_message", {{"to", "bob"}, {"body", "for the holder"}});
  // The third member is asked whether someone else holds the mail. A returned text means yes, and
  // it becomes the error text unchanged.
  const ToolContext held{home_.kiv_home(), "bob",
                         [] { return std::optional<std::string>("held by pid 7"); }};
  // Ring belongs in this list because it takes its answer from the caller's own mail. The timeout
  // of 0 keeps the wait from blocking should it get past the check for a holder.
  for (const auto& [tool, arguments] :
       std::vector<std::pair<std::string, Json>>{{"read_messages", Json::object()},
                                                 {"wait_for_messages", {{"timeout_seconds", 0}}},
                                                 {"ring", {{"to", "alice"}, {"body", "?"}}}}) {
    const Json result = call_tool_result(call_tool(held, tool, arguments));
    EXPECT_EQ(error_text(result), "held by pid 7") << tool;
  }
  const Json sent =
      call_tool_result(call_tool(held, "send_message", {{"to", "alice"}, {"body", "still sends"}}));
  EXPECT_FALSE(sent["isError"].get<bool>());
  // The helper's context has no holder, so bob can look again. The one message is still queued, so
  // the refused calls consumed nothing.
  EXPECT_EQ(call("bob", "read_messages", {{"peek", true}})["structuredContent"]["messages"].size(),
            1u);
}

// The same body is sent twice and only the flag differs. Without it both the leading spaces and
// the final line break are trimmed, so "  code\n" arrives as "code".
TEST_F(ToolCallTest, VerbatimKeepsTheIndentation) {
  call("alice", "send_message", {{"to", "bob"}, {"body", "  code\n"}, {"verbatim", true}});
  call("alice", "send_message", {{"to", "bob"}, {"body", "  code\n"}});
  const Json messages = call("bob", "read_messages", {})["structuredContent"]["messages"];
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["body"], "  code\n");
  EXPECT_EQ(messages[1]["body"], "code");
}

TEST_F(ToolCallTest, BadArgumentsAreErrorResultsThatNameTheFault) {
  // Each row holds a tool, its arguments and a fragment that the error text must contain. Unknown
  // names, missing names, wrong types and values out of range are all covered. A limit of 1.5 is
  // refused, while a fraction is fine for timeout_seconds, as the wait test shows with 0.1.
  const struct {
    const char* tool;
    Json arguments;
    const char* named;
  } cases[] = {
      {"whoami", {{"id", "x"}}, "\"id\""},
      {"list_agents", {{"online_only", "yes"}}, "online_only"},
      {"send_message", {{"body", "hi"}}, "\"to\""},
      {"send_message", {{"to", 5}, {"body", "hi"}}, "\"to\""},
      {"send_message", {{"to", Json::array()}, {"body", "hi"}}, "\"to\""},
      {"send_message", {{"to", "bob"}, {"body", 1}}, "\"body\""},
      {"read_messages", {{"limit", 0}}, "limit"},
      {"read_messages", {{"limit", 1.5}}, "limit"},
      {"wait_for_messages", {{"timeout_seconds", -1}}, "timeout_seconds"},
      {"ring", {{"to", "bob"}}, "\"body\""},
      {"read_messages", Json::array(), "object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_NE(error_text(call("alice", c.tool, c.arguments)).find(c.named), std::string::npos);
  }
}

TEST_F(ToolCallTest, WhoamiAndListAgentsReturnTheOutcomes) {
  EXPECT_EQ(call("alice", "whoami", {})["structuredContent"],
            (Json{{"murl_id", "alice"}, {"is_live", false}}));
  // A perch without a record is no agent that list shows.
  EXPECT_EQ(call("alice", "list_agents", {{"online_only", false}})["structuredContent"],
            (Json{{"online", Json::array()}, {"offline", Json::array()}}));
}

// Running out of time is not an error: the result is a success with an empty message list.
TEST_F(ToolCallTest, WaitReturnsTheMailThatCameAndEmptyAtTheDeadline) {
  EXPECT_TRUE(
      call("bob", "wait_for_messages", {{"timeout_seconds", 0.1}})["structuredContent"]["messages"]
          .empty());
  // The delay gives the wait below time to start before the mail arrives, so that it is woken
  // rather than finding mail at once. The test also holds if the mail comes first.
  std::thread sender([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The receiver comes before the sender in the arguments: this is mail to bob from alice.
    send_result(home_.kiv_home(), "bob", "alice", "wake up");
  });
  const Json woken = call("bob", "wait_for_messages", {{"timeout_seconds", 20}});
  // Join before the assertions: a failing ASSERT leaves the test, and destroying a thread that is
  // still joinable ends the process.
  sender.join();
  ASSERT_EQ(woken["structuredContent"]["messages"].size(), 1u);
  EXPECT_EQ(woken["structuredContent"]["messages"][0]["body"], "wake up");
}

// Bob has a perch but no running server, so the question is queued and the call succeeds with a
// null reply. An id without a perch is an error instead.
TEST_F(ToolCallTest, RingToAnAgentThatIsNotOnlineIsQueuedAtOnce) {
  const Json rung = call("alice", "ring", {{"to", "bob"}, {"body", "there?"}});
  EXPECT_EQ(rung["structuredContent"],
            (Json{{"target", "bob"}, {"status", "queued"}, {"reply", nullptr}}));
  EXPECT_NE(
      error_text(call("alice", "ring", {{"to", "nobody"}, {"body", "there?"}})).find("nobody"),
      std::string::npos);
}

TEST_F(ToolCallTest, RingReturnsTheAnswerOrSaysThatNoneCame) {
  // Online (ready, no record) without a listener: the question waits in
  // carol's spool and the test answers for her.
  test_support::make_perch(home_.murlery(), "carol", true);
  // Nobody answers q1 within 0.2 seconds, and it stays in carol's spool. The thread below counts
  // on that leftover.
  const Json silent =
      call("alice", "ring", {{"to", "carol"}, {"body", "q1"}, {"timeout_seconds", 0.2}});
  EXPECT_NE(error_text(silent).find("delivered to carol but no answer came"), std::string::npos);

  std::jthread answering([this] {
    const auto carol = home_.kiv_home().perch("carol").value();
    // 400 looks 25 ms apart give about 10 seconds, which is less than the 20 the second ring
    // waits.
    for (int look = 0; look < 400; ++look) {
      // Two pending messages mean that q2 has joined q1. A threshold of 1 would be met by q1
      // alone, and the answer could be sent before q2 was asked. A count that fails is taken as 0
      // and tried again.
      if (spool_pending_count(carol, MissingPerch::Refuse).value_or(0) >= 2)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    send_result(home_.kiv_home(), "alice", "carol", "a2");
  });
  const Json answered =
      call("alice", "ring", {{"to", "carol"}, {"body", "q2"}, {"timeout_seconds", 20}});
  EXPECT_EQ(answered["structuredContent"],
            (Json{{"target", "carol"}, {"status", "sent_and_replied"}, {"reply", "a2"}}));
  // The answer was consumed by the ring.
  EXPECT_TRUE(call("alice", "read_messages", {})["structuredContent"]["messages"].empty());
}

}  // namespace
}  // namespace kiv::mcp
