// What an agent writes for others to read: its output lines, its info
// record (read back by the core's reader) and the atomic file replacement
// behind info.json and ready.
#include <gtest/gtest.h>

#include <set>

#include "agent/received_message.h"
#include "home/home.h"
#include "home/info_record.h"
#include "home/listener_info.h"
#include "os/file_io.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempHome;
using test_support::write_file;

TEST(MessageLine, HumanAndJsonForms) {
  struct Case {
    ReceivedMessage message;
    std::string human, json;
  };
  const Case cases[] = {
      {{"bob", "hello", Via::Direct, std::nullopt, std::nullopt, 1700000000},
       "bob: hello\n",
       R"({"from":"bob","body":"hello","via":"direct","spool_id":null,"queued_at":null,)"
       R"("received_at":1700000000})"
       "\n"},
      {{"", "two\nlines\t\x1b[2J", Via::Spool, 7, 1699999999, 1700000000},
       "(anonymous): two\\nlines\\t\\x1b[2J\n",
       R"({"from":"","body":"two\nlines\t\u001b[2J","via":"spool","spool_id":7,)"
       R"("queued_at":1699999999,"received_at":1700000000})"
       "\n"},
      // A sender cannot forge a second line or recolour the terminal either.
      {{"x\ny: z\x1b", "é \xe2\x80\xa8 \xc2\x85", Via::Direct, std::nullopt, std::nullopt, 0},
       "x\\ny: z\\x1b: é \xe2\x80\xa8 \\u{85}\n",
       R"({"from":"x\ny: z\u001b","body":"é )"
       "\xe2\x80\xa8 \xc2\x85"
       R"(","via":"direct","spool_id":null,"queued_at":null,"received_at":0})"
       "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.human);
    EXPECT_EQ(message_line(c.message, OutputForm::Human), c.human);
    EXPECT_EQ(message_line(c.message, OutputForm::Json), c.json);
  }
}

TEST(ListenerInfo, TheCoreReadsTheRecordBack) {
  const ListenerInfo info{"alice", "2025-01-31T09:05:07Z", 4294967295u, new_session_id(),
                          1,       "/tmp/wd \"quoted\""};
  const auto text = listener_info_json(info);
  EXPECT_EQ(text.find(R"({"murl_id":"alice","started":"2025-01-31T09:05:07Z","mode":"listen",)"
                      R"("pid":4294967295,"session_id":)"),
            0u)
      << text;
  const auto record = parse_info(text);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->murl_id, "alice");
  EXPECT_EQ(record->mode, "listen");
  EXPECT_EQ(record->pid, PidValue(4294967295u));
  EXPECT_EQ(record->session_id, info.session_id);
  EXPECT_EQ(record->state, PerchState::Listener);
  EXPECT_EQ(record->parent_pid, 1u);
  EXPECT_EQ(record->cwd, "/tmp/wd \"quoted\"");
  // Its pid is judged by its lock (recorded_listener.h).
  EXPECT_TRUE(record->listen_lock);

  // An unknown parent and working directory are nulls the reader accepts.
  const auto bare = parse_info(listener_info_json({"a", "s", 1, "x", std::nullopt, std::nullopt}));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->parent_pid, std::nullopt);
  EXPECT_EQ(bare->cwd, std::nullopt);
}

TEST(ListenerInfo, StartTimeAndSessionId) {
  using namespace std::chrono;
  EXPECT_EQ(rfc3339_utc(system_clock::time_point{}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(rfc3339_utc(sys_days{2024y / 2 / 29} + 23h + 59min + 59s + 999ms),
            "2024-02-29T23:59:59Z");
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    const auto id = new_session_id();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 100u);
}

TEST(WriteFileAtomically, CreatesReplacesAndNeverWritesThroughALink) {
  TempHome home;
  const auto dir = home.root() / "perch";
  fs::create_directories(dir);
  const auto file = dir / "info.json";
  ASSERT_TRUE(write_file_atomically(file, "first", kTemporaryTag));
  ASSERT_TRUE(write_file_atomically(file, "second", kTemporaryTag));
  EXPECT_EQ(read_file(file), "second");

  // A link at the name is replaced by the file; its target is untouched.
  const auto target = home.root() / "elsewhere";
  write_file(target, "keep");
  const auto link = dir / "ready";
  fs::create_symlink(target, link);
  ASSERT_TRUE(write_file_atomically(link, "", kTemporaryTag));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read_file(target), "keep");

  // A directory that is gone: an error, and no temporary file anywhere.
  EXPECT_FALSE(write_file_atomically(home.root() / "missing" / "info.json", "x", kTemporaryTag));
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2u);  // info.json and ready
}

}  // namespace
}  // namespace kiv
