// The info record a listening agent writes for others to read: read back by
// the core's reader, with its start time and session id.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "home/info_record.h"
#include "home/listener_info.h"

namespace kiv {
namespace {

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
  EXPECT_EQ(bare->ack_version, std::nullopt);
  EXPECT_EQ(bare->max_message_bytes, std::nullopt);

  // A listener that answers the acknowledged form says so, with its limit,
  // in the keys senders read.
  ListenerInfo answering = info;
  answering.ack_version = 1;
  answering.max_message_bytes = 4294967295u;
  const auto told = parse_info(listener_info_json(answering));
  ASSERT_TRUE(told);
  EXPECT_EQ(told->ack_version, 1u);
  EXPECT_EQ(told->max_message_bytes, 4294967295u);
}

TEST(ListenerInfo, StartTimeAndSessionId) {
  using namespace std::chrono;
  EXPECT_EQ(rfc3339_utc(system_clock::time_point{}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(rfc3339_utc(sys_days{2024y / 2 / 29} + 23h + 59min + 59s + 999ms),
            "2024-02-29T23:59:59Z");
  // Every field different, so that no two can trade places unseen.
  EXPECT_EQ(rfc3339_utc(sys_days{2025y / 11 / 30} + 7h + 8min + 9s), "2025-11-30T07:08:09Z");
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    const auto id = new_session_id();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 100u);
}

}  // namespace
}  // namespace kiv
