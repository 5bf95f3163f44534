/*
 * Follows a tool server's hold on an agent id from start to end. While an AgentPresence holds the
 * id, the perch has a record, a ready file and a registry row; its destructor takes back the ready
 * file and the row. When another receiver holds the id, a given id is tried again through
 * keep_trying, while a made-up one is replaced during construction.
 */
#include "mcp/agent_presence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "agent/receiver.h"
#include "home/info_record.h"
#include "ops/list.h"
#include "os/file_io.h"
#include "os/process.h"
#include "storage/registry.h"
#include "support/temp_home.h"

namespace kiv::mcp {
namespace {

class AgentPresenceTest : public ::testing::Test {
 protected:
  Home home() const { return home_.kiv_home(); }
  // Dereferences the lookup unchecked, so the id has to be a valid one.
  Perch perch(std::string_view id) const { return *home().perch(id); }
  bool registered(std::string_view id) const {
    return registry_lookup(perch(id).murlery(), id).has_value();
  }

  // Another listener of the same id, in this process: it holds the perch's
  // lock and its registry row answers.
  std::unique_ptr<Receiver> other_listener(std::string_view id) {
    // With default options the record's mode is listen, which lets a test tell this receiver's
    // record from a server's mcp.
    auto started = Receiver::start(home(), id, {}, sink_, {});
    EXPECT_TRUE(started) << (started ? "" : started.error().message);
    return started ? std::move(*started) : nullptr;
  }

  test_support::TempHome home_;
  MessageSink sink_{stderr, stderr, OutputForm::Human};
};

TEST_F(AgentPresenceTest, TheServerIsTheAgentsLiveReceiverUntilItGoes) {
  {
    // The inner block ends the presence, so that the checks after it see what its destructor
    // leaves.
    AgentPresence presence(home(), "alice", {});
    EXPECT_EQ(presence.id(), "alice");
    EXPECT_EQ(presence.mail_held_elsewhere(), std::nullopt);
    const auto record = read_info(perch("alice"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->mode, "mcp");
    EXPECT_EQ(record->state, PerchState::Live);
    EXPECT_EQ(record->pid, PidValue(current_process_id()));
    // A server that crashed must read offline at once: no parent stands in.
    EXPECT_EQ(record->parent_pid, std::nullopt);
    EXPECT_EQ(record->assistant_pid, parent_process_id());
    EXPECT_EQ(record->ack_version, 1u);
    EXPECT_TRUE(path_exists(perch("alice").ready_file()));
    EXPECT_TRUE(registered("alice"));
    const auto listed = list_result(home(), true, false, false);
    ASSERT_EQ(listed.online.size(), 1u);
    EXPECT_TRUE(listed.online[0].is_live);
    EXPECT_FALSE(presence.stop_requested());
  }
  // Given up as murl listen gives it up.
  EXPECT_FALSE(path_exists(perch("alice").ready_file()));
  EXPECT_FALSE(registered("alice"));
}

TEST_F(AgentPresenceTest, AGivenIdThatIsHeldIsTriedAgainUntilItIsFree) {
  auto holder = other_listener("alice");
  ASSERT_TRUE(holder);
  AgentPresence presence(home(), "alice", {});
  EXPECT_EQ(presence.id(), "alice");
  const auto held = presence.mail_held_elsewhere();
  ASSERT_TRUE(held);
  EXPECT_NE(held->find("already listening"), std::string::npos) << *held;
  EXPECT_FALSE(presence.stop_requested());

  holder.reset();
  // Gives up after 40 looks of 100 milliseconds, about 4 seconds; the check after the loop then
  // fails if the id is still held.
  for (int look = 0; look < 40 && presence.mail_held_elsewhere(); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    presence.keep_trying();
  }
  EXPECT_EQ(presence.mail_held_elsewhere(), std::nullopt);
  EXPECT_EQ(read_info(perch("alice"))->mode, "mcp");
}

TEST_F(AgentPresenceTest, AMadeUpIdThatIsHeldIsMadeUpAgain) {
  auto holder = other_listener("proj-aaaaaa");
  ASSERT_TRUE(holder);
  // The third argument makes a new id when the first is held. The other tests pass an empty one,
  // so their id stays.
  AgentPresence presence(home(), "proj-aaaaaa", [] { return std::string("proj-bbbbbb"); });
  EXPECT_EQ(presence.id(), "proj-bbbbbb");
  EXPECT_EQ(presence.mail_held_elsewhere(), std::nullopt);
  // The holder's record must still be its own, not overwritten by the attempt that failed.
  EXPECT_EQ(read_info(perch("proj-aaaaaa"))->mode, "listen");
}

TEST_F(AgentPresenceTest, APoisonFileEndsTheServer) {
  AgentPresence presence(home(), "alice", {});
  ASSERT_TRUE(write_file_atomically(perch("alice").poison_file(), "", "test"));
  EXPECT_TRUE(presence.stop_requested());
}

}  // namespace
}  // namespace kiv::mcp
