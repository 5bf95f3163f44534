/*
 * Drives the server at two levels. One hands single JSON-RPC lines to handle_line and reads the
 * answer, if there is one; the other runs the serve loop from one temporary file to another, for
 * what depends on the stream: long lines, cancelling and progress. The server keeps state between
 * lines, so the tests send initialize before they expect tools or resources to work. New mail
 * comes through send_result to the same home, and inbox_update reports it to a subscriber.
 */
#include "mcp/server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ops/send.h"
#include "support/temp_home.h"

namespace kiv::mcp {
namespace {

// Has no line feed of its own, so the tests that run the serve loop add one. It is shorter than
// the bound of 1000 bytes they set, so it gets through.
constexpr const char* kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})";

// server_ is built from home_, so home_ has to come first; it is then also destroyed last, after
// the server that uses its directory.
class ServerTest : public ::testing::Test {
 protected:
  test_support::TempHome home_;
  Server server_{ServerOptions{home_.kiv_home(), "alice", "9.9.9"}};

  // Gives a null Json when the line gets no answer, so a test can tell silence from a reply, which
  // is an object. An answer must not contain a line feed, because the stream carries one message
  // per line.
  Json reply(std::string_view line) {
    const auto text = server_.handle_line(line);
    if (!text)
      return nullptr;
    EXPECT_EQ(text->find('\n'), std::string::npos);
    return Json::parse(*text);
  }
};

// Without a code and with answered true a result is expected; with answered false neither code nor
// id is looked at.
struct LineCase {
  const char* name;
  const char* line;
  std::optional<int> code;  // none: a result; absent reply when `answered` is false
  Json id;
  bool answered = true;
};

// An error repeats the request's id where it is a usable one, such as 3 for params of the wrong
// kind. Broken JSON, a batch, and an id that is null or an object get a null id. A well-formed
// message without an id, or a reply from the client, is met with silence.
TEST_F(ServerTest, EachLineGetsItsAnswerAndNotificationsNone) {
  reply(kInitialize);
  const LineCase cases[] = {
      {"not json", "{oops", rpc_code::kParseError, nullptr},
      {"not utf-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\"}", rpc_code::kParseError,
       nullptr},
      {"empty line", "", rpc_code::kParseError, nullptr},
      {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", rpc_code::kInvalidRequest,
       nullptr},
      {"no jsonrpc", R"({"id":1,"method":"ping"})", rpc_code::kInvalidRequest, 1},
      {"wrong jsonrpc", R"({"jsonrpc":"1.0","id":"a","method":"ping"})", rpc_code::kInvalidRequest,
       "a"},
      {"null id", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", rpc_code::kInvalidRequest,
       nullptr},
      {"object id", R"({"jsonrpc":"2.0","id":{},"method":"ping"})", rpc_code::kInvalidRequest,
       nullptr},
      {"method not a string", R"({"jsonrpc":"2.0","id":2,"method":7})", rpc_code::kInvalidRequest,
       2},
      {"params not structured", R"({"jsonrpc":"2.0","id":3,"method":"ping","params":1})",
       rpc_code::kInvalidRequest, 3},
      {"unknown method", R"({"jsonrpc":"2.0","id":4,"method":"no/such"})",
       rpc_code::kMethodNotFound, 4},
      {"tools/call without name", R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{}})",
       rpc_code::kInvalidParams, 5},
      {"unknown tool",
       R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"format_disk"}})",
       rpc_code::kInvalidParams, 6},
      {"initialize without version",
       R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{}})", rpc_code::kInvalidParams,
       7},
      {"ping", R"({"jsonrpc":"2.0","id":"p","method":"ping"})", std::nullopt, "p"},
      {"tools/list", R"({"jsonrpc":"2.0","id":8,"method":"tools/list"})", std::nullopt, 8},
      {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt,
       nullptr, false},
      {"unknown notification", R"({"jsonrpc":"2.0","method":"no/such"})", std::nullopt, nullptr,
       false},
      {"client's reply", R"({"jsonrpc":"2.0","id":9,"result":{}})", std::nullopt, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json answer = reply(c.line);
    if (!c.answered) {
      EXPECT_TRUE(answer.is_null());
      continue;
    }
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer["jsonrpc"], "2.0");
    EXPECT_EQ(answer["id"], c.id);
    if (c.code) {
      EXPECT_EQ(answer["error"]["code"], *c.code);
      EXPECT_FALSE(answer.contains("result"));
    } else {
      EXPECT_TRUE(answer.contains("result"));
    }
  }
}

// One server goes through both phases: tools/list fails at first and works once initialize has
// been answered, while ping already works before it.
TEST_F(ServerTest, OnlyPingAndInitializeComeBeforeInitialize) {
  const Json early = reply(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_EQ(early["error"]["code"], rpc_code::kNotInitialized);
  EXPECT_NE(early["error"]["message"].get<std::string>().find("initialize"), std::string::npos);
  EXPECT_TRUE(reply(R"({"jsonrpc":"2.0","id":2,"method":"ping"})").contains("result"));
  EXPECT_TRUE(reply(kInitialize).contains("result"));
  EXPECT_TRUE(reply(R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})").contains("result"));
}

// Both 2024-11-05 and the word tomorrow get 2025-11-25 instead of an error. The loop sends five
// initialize requests to one server, so repeating the request has to be accepted too.
TEST_F(ServerTest, NegotiatesTheClientsVersionWhenServedElseTheNewest) {
  const std::pair<const char*, const char*> cases[] = {
      {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
      {"2024-11-05", "2025-11-25"}, {"tomorrow", "2025-11-25"},
  };
  for (const auto& [asked, answered] : cases) {
    SCOPED_TRACE(asked);
    Json request = Json::parse(kInitialize);
    request["params"]["protocolVersion"] = asked;
    const Json result = reply(request.dump())["result"];
    EXPECT_EQ(result["protocolVersion"], answered);
    EXPECT_EQ(result["serverInfo"], (Json{{"name", "murl"}, {"version", "9.9.9"}}));
    EXPECT_TRUE(result["capabilities"]["tools"].is_object());
    EXPECT_EQ(result["capabilities"]["resources"], (Json{{"subscribe", true}}));
    EXPECT_NE(result["instructions"].get<std::string>().find("alice"), std::string::npos);
  }
}

// Comparing vectors fixes the order as well as the names, so a new or moved tool has to be entered
// here.
TEST_F(ServerTest, ListsEveryToolWithItsSchemas) {
  reply(kInitialize);
  const Json tools = reply(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})")["result"]["tools"];
  std::vector<std::string> names;
  for (const auto& tool : tools) {
    names.push_back(tool["name"]);
    EXPECT_FALSE(tool["description"].get<std::string>().empty());
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
    EXPECT_EQ(tool["outputSchema"]["type"], "object");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"whoami", "list_agents", "send_message",
                                             "read_messages", "wait_for_messages", "ring"}));
}

// Several messages between two looks give one update: three are sent, the first inbox_update after
// them reports it and the next has nothing. Since bob wrote twice, the count is 3 but the senders
// are two, in the order bob, carol.
TEST_F(ServerTest, TheInboxResourceCountsMailAndTellsASubscriberOfNewMail) {
  reply(kInitialize);
  EXPECT_EQ(
      reply(
          R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})")["result"]["resources"][0]["uri"],
      "murl://inbox");
  EXPECT_EQ(
      reply(R"({"jsonrpc":"2.0","id":2,"method":"resources/read","params":{"uri":"x:y"}})")["error"]
                                                                                           ["code"],
      rpc_code::kResourceNotFound);
  EXPECT_TRUE(reply(R"({"jsonrpc":"2.0","id":3,"method":"resources/subscribe",)"
                    R"("params":{"uri":"murl://inbox"}})")
                  .contains("result"));
  // Subscribing to an empty inbox is no news by itself.
  EXPECT_FALSE(server_.inbox_update());

  for (const char* from : {"bob", "carol", "bob"})
    ASSERT_TRUE(send_result(home_.kiv_home(), "alice", from, "hi"));
  const auto update = server_.inbox_update();
  ASSERT_TRUE(update);
  EXPECT_EQ(Json::parse(*update), (Json{{"jsonrpc", "2.0"},
                                        {"method", "notifications/resources/updated"},
                                        {"params", {{"uri", "murl://inbox"}}}}));
  EXPECT_FALSE(server_.inbox_update());

  const Json read = reply(
      R"({"jsonrpc":"2.0","id":4,"method":"resources/read","params":{"uri":"murl://inbox"}})");
  const Json contents = read["result"]["contents"][0];
  EXPECT_EQ(contents["mimeType"], "application/json");
  // The text is JSON inside a JSON string, so it needs a parse of its own.
  EXPECT_EQ(Json::parse(contents["text"].get<std::string>()),
            (Json{{"unread", 3}, {"senders", {"bob", "carol"}}}));
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Runs the loop to the end of the input and returns one Json for each line written. The loop has
// to return 0 even when lines in between were refused or cancelled.
std::vector<Json> served(Server& server, const std::string& input, std::size_t max_line) {
  File in(std::tmpfile());
  File out(std::tmpfile());
  std::fwrite(input.data(), 1, input.size(), in.get());
  std::rewind(in.get());
  EXPECT_EQ(serve(server, in.get(), out.get(), max_line), 0);
  std::rewind(out.get());
  std::vector<Json> replies;
  char buffer[4096];
  std::string line;
  while (std::fgets(buffer, sizeof buffer, out.get())) {
    // fgets gives at most 4095 characters here, so a longer reply comes in pieces and is parsed
    // once the piece with the line feed has arrived.
    line += buffer;
    if (line.back() == '\n') {
      replies.push_back(Json::parse(line));
      line.clear();
    }
  }
  EXPECT_TRUE(line.empty()) << "a reply without its line feed";
  return replies;
}

// The second line has over 2000 characters against a bound of 1000, so its error carries a null
// id, not 1. The two pings after it also show that a carriage return before the line feed and a
// missing last line feed are accepted.
TEST_F(ServerTest, AnOversizedLineIsAnsweredAndTheNextOneStillServed) {
  const std::string input = std::string(kInitialize) + "\n" +
                            R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")" +
                            std::string(2000, 'x') + "\"}}\n" +
                            R"({"jsonrpc":"2.0","id":2,"method":"ping"})" + "\r\n" +
                            R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
  const auto replies = served(server_, input, 1000);
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[1]["id"], nullptr);
  EXPECT_EQ(replies[1]["error"]["code"], rpc_code::kInvalidRequest);
  EXPECT_EQ(replies[2]["id"], 2);
  EXPECT_EQ(replies[3]["id"], 3);
}

// The cancelling line stands behind the wait in the same input, so the server has to go on reading
// while a wait of up to 50 seconds runs. Request 5 gets no reply at all: the two that come are for
// initialize and ping.
TEST_F(ServerTest, ACancelledWaitEndsUnansweredAndTheNextRequestIsServed) {
  const std::string input =
      std::string(kInitialize) + "\n" +
      R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"wait_for_messages",)"
      R"("arguments":{"timeout_seconds":50}}})" +
      "\n" + R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})" +
      "\n" + R"({"jsonrpc":"2.0","id":6,"method":"ping"})" + "\n";
  const auto replies = served(server_, input, 1000);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1], (Json{{"jsonrpc", "2.0"}, {"id", 6}, {"result", Json::object()}}));
}

// The wait still gives its result although no line follows it in the input. Between the initialize
// answer and that result stands one progress notification, with the client's token and the timeout
// of 5.5 as its total.
TEST_F(ServerTest, AWaitWithAProgressTokenReportsProgress) {
  const std::string input =
      std::string(kInitialize) + "\n" +
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait_for_messages",)"
      R"("arguments":{"timeout_seconds":5.5},"_meta":{"progressToken":"t"}}})" +
      "\n";
  const auto replies = served(server_, input, 1000);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[1]["method"], "notifications/progress");
  EXPECT_EQ(replies[1]["params"]["progressToken"], "t");
  EXPECT_EQ(replies[1]["params"]["total"], 5.5);
  EXPECT_TRUE(replies[2]["result"]["structuredContent"]["messages"].empty());
}

TEST(ServerLimits, TheLineHoldsTheLargestMessageEscaped) {
  // Every byte of a 16 MiB body may become \u00XX.
  EXPECT_GE(max_line_bytes(), std::size_t{16u << 20} * 6);
}

}  // namespace
}  // namespace kiv::mcp
