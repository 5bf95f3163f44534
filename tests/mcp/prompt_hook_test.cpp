/*
 * Tests the line that tells a session about unread mail, and the search for the agent that the
 * session belongs to. Mail goes straight into an agent's spool, and waiting_mail_line turns what
 * still waits there into one sentence or nothing. For the search, real receivers run with made-up
 * assistant pids, and session_agent matches those against a list of ancestors. Neither lookup may
 * create files.
 */
#include "mcp/prompt_hook.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agent/receiver.h"
#include "os/file_io.h"
#include "storage/spool.h"
#include "storage/sqlite_db.h"
#include "support/temp_home.h"

namespace kiv::mcp {
namespace {

class PromptHookTest : public ::testing::Test {
 protected:
  Home home() const { return home_.kiv_home(); }

  // ASSERT_TRUE returns from this helper only, so after a failed enqueue the test is marked as
  // failed but its caller goes on.
  void queue(std::string_view to, std::string_view from, std::string_view body) {
    ASSERT_TRUE(spool_enqueue(*home().perch(to), from, body));
  }

  // A tool server of `id` that names `assistant` as the one that started it.
  std::unique_ptr<Receiver> server(std::string_view id, std::uint32_t assistant) {
    ReceiverOptions options;
    options.mode = "mcp";
    options.state = PerchState::Live;
    options.assistant_pid = assistant;
    auto started = Receiver::start(home(), id, options, sink_, {});
    EXPECT_TRUE(started) << (started ? "" : started.error().message);
    return started ? std::move(*started) : nullptr;
  }

  test_support::TempHome home_;
  MessageSink sink_{stderr, stderr, OutputForm::Human};
};

// A sender is named once however often it wrote: bob's two messages and carol's one give a count
// of 3 and two names. With five senders the first three are named and the rest become others. The
// single backslash in the sender b\x comes out doubled.
TEST_F(PromptHookTest, OneLineNamesTheCountAndTheSendersOfWhatWaits) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> mail;  // from, body
    std::optional<std::string> line;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{{"bob", "hi"}}, "1 unread message for alice, from bob: use read_messages"},
      {{{"bob", "a"}, {"carol", "b"}, {"bob", "c"}},
       "3 unread messages for alice, from bob and carol: use read_messages"},
      {{{"", "a"}, {"b\\x", "b"}},
       "2 unread messages for alice, from someone anonymous and b\\\\x: use read_messages"},
      {{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}},
       "5 unread messages for alice, from a, b, c and others: use read_messages"},
  };
  // One agent per case, each line written for "alice".
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string id = "alice" + std::to_string(i);
    // The call returns an error, so false means the directory was made. The first case queues
    // nothing, so its perch has to be made here.
    ASSERT_FALSE(create_private_directories(home().murlery().dir() / id));
    for (const auto& [from, body] : cases[i].mail)
      queue(id, from, body);
    auto expected = cases[i].line;
    if (expected)
      expected->replace(expected->find("alice"), 5, id);
    EXPECT_EQ(waiting_mail_line(home(), id), expected) << i;
  }
}

// Four messages lie in the spool and one counts. The body from dave is 16777217 bytes, one more
// than 16 MiB.
TEST_F(PromptHookTest, OnlyWhatAReaderWouldPrintIsCounted) {
  queue("alice", "bob", "taken");
  queue("alice", "carol", "waits");
  auto db = SqliteDb::open(home().perch("alice")->spool_file(), SqliteDb::Access::ReadWriteCreate);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute("UPDATE messages SET delivered = 1 WHERE from_id = 'bob'"));
  // Above every reader's default limit, and expired long ago: neither would
  // be printed.
  ASSERT_TRUE(
      db->execute("INSERT INTO messages (from_id, body, created_at) "
                  "VALUES ('dave', CAST(zeroblob(16777217) AS TEXT), 0)"));
  ASSERT_TRUE(
      db->execute("INSERT INTO messages (from_id, body, created_at, ttl_seconds) "
                  "VALUES ('erin', 'stale', 0, 1)"));
  EXPECT_EQ(waiting_mail_line(home(), "alice"),
            "1 unread message for alice, from carol: use read_messages");
}

TEST_F(PromptHookTest, LookingCreatesNothing) {
  EXPECT_EQ(waiting_mail_line(home(), "alice"), std::nullopt);
  EXPECT_EQ(session_agent(home(), std::vector<std::uint32_t>{1234}), std::nullopt);
  EXPECT_FALSE(path_exists(home().murlery_path()));
  ASSERT_FALSE(create_private_directories(home().murlery_path() / "alice"));
  EXPECT_EQ(waiting_mail_line(home(), "alice"), std::nullopt);
  EXPECT_FALSE(path_exists(home().perch("alice")->spool_file()));
}

// Two servers belong to the chain, and near wins because its assistant 20 stands before 10 in the
// list. The 99 of stranger is not in the list, so that server is passed over. An empty chain finds
// nobody, though far and stranger still run.
TEST_F(PromptHookTest, TheSessionsAgentIsTheRunningServerOfTheNearestAssistant) {
  // Made-up ids stand for processes: the hook's parent chain is 30, 20, 10.
  const std::vector<std::uint32_t> ancestors{30, 20, 10};
  auto far = server("far", 10);
  auto near = server("near", 20);
  auto stranger = server("stranger", 99);
  EXPECT_EQ(session_agent(home(), ancestors), "near");
  near.reset();  // its record stays, its lock goes
  EXPECT_EQ(session_agent(home(), ancestors), "far");
  EXPECT_EQ(session_agent(home(), std::vector<std::uint32_t>{}), std::nullopt);
}

}  // namespace
}  // namespace kiv::mcp
