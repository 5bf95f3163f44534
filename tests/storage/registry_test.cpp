/*
 * Plants rows in the agent registry, an SQLite table in the murlery, then checks what the lookup,
 * prune, remove, register and unregister calls answer and which rows they leave. Rows go in
 * through add_agent where a test needs pids that do not fit 32 bits, and through registry_register
 * where registering is itself under test. The ids left in the table, read back with agent_ids, are
 * the usual measure. One idea runs through the removal tests: a row is deleted only if it still is
 * the row that the caller judged or wrote, so a newer listener under the same id survives.
 */
#include "storage/registry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "home/home.h"
#include "home/listener_info.h"
#include "os/file_lock.h"
#include "support/child_process.h"
#include "support/registry_rows.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::add_agent;
using test_support::agent_ids;
using test_support::column_texts;
using test_support::TempHome;

class RegistryTest : public ::testing::Test {
 protected:
  TempHome home_;
  // Must stay below home_: members are initialised in the order of their declaration, and this one
  // is built from home_.
  Murlery murlery_ = home_.kiv_home().murlery();
};

TEST_F(RegistryTest, LookupOnAMissingFileLeavesAnEmptyTable) {
  EXPECT_EQ(registry_address(murlery_, "agent"), std::nullopt);
  EXPECT_EQ(registry_pid(murlery_, "agent"), std::nullopt);
  const auto file = murlery_.registry_file();
  // The two lookups above found nothing, yet they created the file and its table.
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(column_texts(file, "SELECT name FROM pragma_table_info('agents')"),
            (std::vector<std::string>{"id", "address", "pid", "started"}));
  EXPECT_EQ(agent_ids(murlery_), std::vector<std::string>{});
  // SQLite keeps WAL mode in the database file itself, so it can be read back after the lookups
  // are done.
  EXPECT_EQ(column_texts(file, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

TEST_F(RegistryTest, LookupsReadOnlyWellFormedValues) {
  add_agent(murlery_, "plain", "127.0.0.1:4000", std::int64_t{1234});
  add_agent(murlery_, "max", "not even an address", std::int64_t{4294967295});
  // Forced into 32 unsigned bits, -1 would become 4294967295 and pass for a real pid; the lookup
  // has to give no pid instead.
  add_agent(murlery_, "negative", "a", std::int64_t{-1});
  // One past the largest 32-bit value; cut to 32 bits it would read as pid 0.
  add_agent(murlery_, "too-big", "a", std::int64_t{4294967296});
  add_agent(murlery_, "text-pid", "a", std::string("12x"));
  {
    auto db = test_support::open_db(murlery_.registry_file());
    // x'3132' is a blob holding the bytes of "12". The address must read as absent for its type,
    // though its bytes would make valid text, while the pid 1 beside it stays readable.
    ASSERT_TRUE(db.execute("INSERT INTO agents VALUES ('blob-address', x'3132', 1, 's')"));
  }

  struct Case {
    std::string id;
    std::optional<std::uint32_t> pid;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"plain", 1234, "127.0.0.1:4000"},
      {"max", 4294967295u, "not even an address"},  // the text is not checked here
      {"negative", std::nullopt, "a"},
      {"too-big", std::nullopt, "a"},
      {"text-pid", std::nullopt, "a"},
      {"blob-address", 1, std::nullopt},
      {"unknown", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(registry_pid(murlery_, c.id), c.pid) << c.id;
    EXPECT_EQ(registry_address(murlery_, c.id), c.address) << c.id;
    // The one-query lookup reads the same row the same way.
    const auto entry = registry_lookup(murlery_, c.id);
    EXPECT_EQ(entry ? std::optional(entry->address) : std::nullopt, c.address) << c.id;
    // An entry exists only if the address is readable. So "blob-address" gives no entry at all,
    // although registry_pid alone finds its pid 1, while "negative" gives an entry with an address
    // and no pid.
    EXPECT_EQ(entry ? entry->pid : std::nullopt, c.address ? c.pid : std::nullopt) << c.id;
  }
}

TEST_F(RegistryTest, RemoveDeletesOneRowAndAnUnknownIdIsASuccess) {
  add_agent(murlery_, "a", "127.0.0.1:1", std::int64_t{1});
  add_agent(murlery_, "b", "127.0.0.1:2", std::int64_t{2});
  ASSERT_TRUE(registry_remove(murlery_, "nobody"));
  EXPECT_EQ(agent_ids(murlery_), (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(registry_remove(murlery_, "a"));
  EXPECT_EQ(agent_ids(murlery_), std::vector<std::string>{"b"});
}

// A pid that cannot be read proves nothing about its process, so prune keeps such a row; only a
// readable pid without a live process costs a row its place.
TEST_F(RegistryTest, PruneRemovesOnlyReadableRowsOfDeadProcesses) {
  test_support::ChildProcess live;
  const std::uint32_t dead = test_support::dead_pid();
  add_agent(murlery_, "live-child", "x", std::int64_t{live.pid()});
  add_agent(murlery_, "live-self", "x", std::int64_t{test_support::own_pid()});
  add_agent(murlery_, "dead", "x", std::int64_t{dead});
  add_agent(murlery_, "dead-max", "x", std::int64_t{4294967295});  // readable, names no process
  add_agent(murlery_, "unreadable-negative", "x", std::int64_t{-1});
  add_agent(murlery_, "unreadable-big", "x", std::int64_t{4294967296});
  add_agent(murlery_, "unreadable-text", "x", std::string("abc"));

  ASSERT_TRUE(registry_prune(murlery_));
  // The ids come back sorted, not in the order of insertion: "unreadable-big" went in after
  // "unreadable-negative" but stands before it.
  EXPECT_EQ(agent_ids(murlery_),
            (std::vector<std::string>{"live-child", "live-self", "unreadable-big",
                                      "unreadable-negative", "unreadable-text"}));
}

TEST_F(RegistryTest, AJudgedRemovalTakesOnlyTheRowThatWasJudged) {
  add_agent(murlery_, "a", "127.0.0.1:1", std::int64_t{10});
  // Each of these differs from the stored row in one field: the pid, the address, then the id. A
  // removal that compared fewer than all three would delete the row in one of the rounds.
  for (const RegisteredAgent& other :
       {RegisteredAgent{"a", "127.0.0.1:1", 11}, RegisteredAgent{"a", "127.0.0.1:2", 10},
        RegisteredAgent{"b", "127.0.0.1:1", 10}}) {
    // Matching no row still counts as success.
    ASSERT_TRUE(registry_remove_judged(murlery_, other));
    EXPECT_EQ(agent_ids(murlery_), std::vector<std::string>{"a"}) << other.id << other.address;
  }
  ASSERT_TRUE(registry_remove_judged(murlery_, {"a", "127.0.0.1:1", 10}));
  EXPECT_EQ(agent_ids(murlery_), std::vector<std::string>{});
}

// The race: a listener re-registers (INSERT OR REPLACE) between the look at
// its old row and the delete of that row.
TEST_F(RegistryTest, PruneNeverRemovesARowWrittenAfterItsJudgement) {
  const std::int64_t dead = test_support::dead_pid();
  add_agent(murlery_, "new-pid", "127.0.0.1:1", dead);
  add_agent(murlery_, "new-address", "127.0.0.1:2", dead);
  add_agent(murlery_, "untouched", "127.0.0.1:3", dead);
  const auto own = test_support::own_pid();
  // The callback stands in for the liveness check and runs after prune has read the row but before
  // it deletes it. Registering from inside it must succeed, so prune cannot hold a write lock on
  // the registry while it judges.
  ASSERT_TRUE(registry_prune(murlery_, [&](const RegisteredAgent& agent) {
    if (agent.id == "new-pid") {
      EXPECT_TRUE(registry_register(murlery_, {agent.id, agent.address, own, "later"}));
    } else if (agent.id == "new-address") {
      EXPECT_TRUE(registry_register(murlery_, {agent.id, "127.0.0.1:4", agent.pid, "later"}));
    }
    return false;  // judged gone, as the old rows were
  }));
  // Only "untouched" is gone. "new-address" still carries the dead pid and survives because its
  // address changed, so the delete has to compare the address as well as the pid.
  EXPECT_EQ(agent_ids(murlery_), (std::vector<std::string>{"new-address", "new-pid"}));
  EXPECT_EQ(registry_lookup(murlery_, "new-pid")->pid, own);
  EXPECT_EQ(registry_lookup(murlery_, "new-address")->address, "127.0.0.1:4");
}

TEST_F(RegistryTest, RegisteringTakesItsAddressFromOtherIdsRows) {
  add_agent(murlery_, "alice", "127.0.0.1:5000", std::int64_t{10});
  add_agent(murlery_, "carol", "127.0.0.1:6000", std::int64_t{12});
  // The address belonged to alice, so her row goes when bob registers it; carol, at another
  // address, is not affected.
  ASSERT_TRUE(registry_register(murlery_, {"bob", "127.0.0.1:5000", 11, "now"}));
  EXPECT_EQ(agent_ids(murlery_), (std::vector<std::string>{"bob", "carol"}));
  // Its own earlier row is replaced, not added to.
  ASSERT_TRUE(registry_register(murlery_, {"bob", "127.0.0.1:7000", 13, "now"}));
  EXPECT_EQ(agent_ids(murlery_), (std::vector<std::string>{"bob", "carol"}));
  EXPECT_EQ(registry_lookup(murlery_, "bob")->pid, 13u);
}

// A listener of this project records listen_lock with its pid: while its
// lock is free it is gone, though its pid may name a live process by now.
TEST_F(RegistryTest, AListenerOfThisProjectIsAliveExactlyWhileItHoldsItsLock) {
  test_support::ChildProcess other;
  const std::uint32_t live = test_support::own_pid();
  const std::uint32_t dead = test_support::dead_pid();
  enum class Lock { Held, Free, NoFile };
  struct Case {
    const char* name;
    std::optional<std::uint32_t> recorded;  // a record of ours naming this pid; none: another's
    std::uint32_t row_pid;
    Lock lock;
    bool alive;
  };
  // The lock decides only if the record is of this project and names the row's pid; then it
  // outranks the pid both ways. Otherwise the row's pid decides: in the last case the record names
  // the child, so the free lock is ignored and the live row pid counts.
  const Case cases[] = {
      {"lock held", live, live, Lock::Held, true},
      {"lock held, pid gone meanwhile", dead, dead, Lock::Held, true},
      {"lock free, pid reused", live, live, Lock::Free, false},
      {"no lock file", live, live, Lock::NoFile, false},
      {"record of another writer, live pid", std::nullopt, live, Lock::Free, true},
      {"record of another writer, dead pid", std::nullopt, dead, Lock::Held, false},
      {"record of ours for another pid", other.pid(), live, Lock::Free, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "agent-" + std::to_string(n++);
    const Perch perch = murlery_.perch(id).value();
    fs::create_directories(perch.dir());
    // The hand-written record has no listen_lock, which is what marks it as another writer's.
    test_support::write_file(
        perch.info_file(),
        c.recorded ? listener_info_json({id, "s", *c.recorded, "x", std::nullopt, std::nullopt})
                   : R"({"murl_id":"m","started":"s","mode":"x","pid":)" +
                         std::to_string(c.row_pid) + R"(,"session_id":"q","state":"listener"})");
    // Declared outside the block below so that a held lock lasts through both the direct check and
    // the prune. In the Free cases the lock ends with that block, leaving a lock file that nobody
    // holds.
    std::optional<FileLock> held;
    if (c.lock != Lock::NoFile) {
      auto lock = FileLock::take(perch.listen_lock_file());
      ASSERT_TRUE(lock);
      if (c.lock == Lock::Held)
        held.emplace(std::move(*lock));
    }
    const RegisteredAgent agent{id, "127.0.0.1:1", c.row_pid};
    EXPECT_EQ(registered_listener_alive(murlery_, agent), c.alive);
    add_agent(murlery_, id, agent.address, std::int64_t{c.row_pid});
    ASSERT_TRUE(registry_prune(murlery_));
    const auto ids = agent_ids(murlery_);
    // Only this round's id is counted, since all rounds share one table. The row of agent-0, for
    // example, is kept in its own round but falls to the next round's prune, its lock having been
    // released.
    EXPECT_EQ(std::ranges::count(ids, id), c.alive ? 1 : 0);
  }
}

TEST_F(RegistryTest, PruneOfAnEmptyRegistrySucceeds) {
  ASSERT_TRUE(registry_prune(murlery_));
  EXPECT_EQ(agent_ids(murlery_), std::vector<std::string>{});
}

TEST_F(RegistryTest, UnopenableRegistryFailsRemoveAndPruneAndIsAbsentForLookups) {
  // This directory is never made, so SQLite has nowhere to create the file.
  const Murlery gone(home_.root() / "no-murlery");
  for (const auto& result : {registry_remove(gone, "a"), registry_prune(gone)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, StoreError::Kind::Sqlite);
    EXPECT_EQ(result.error().code, 14);  // SQLITE_CANTOPEN
  }
  EXPECT_EQ(registry_pid(gone, "a"), std::nullopt);
  EXPECT_EQ(registry_address(gone, "a"), std::nullopt);
  // None of the calls may create the missing directory on the way.
  EXPECT_FALSE(fs::exists(gone.dir()));
}

// A lookup hides the mismatch as "not found", while prune and remove report it.
TEST_F(RegistryTest, ATableOfAnotherShapeIsAnErrorNotACrash) {
  {
    auto db = test_support::open_db(murlery_.registry_file());
    ASSERT_TRUE(db.execute("CREATE TABLE agents (name TEXT)"));
  }
  EXPECT_EQ(registry_pid(murlery_, "a"), std::nullopt);
  const auto pruned = registry_prune(murlery_);
  ASSERT_FALSE(pruned);
  EXPECT_NE(pruned.error().message.find("no such column"), std::string::npos);
  EXPECT_FALSE(registry_remove(murlery_, "a"));
}

TEST_F(RegistryTest, ARegisteredRowIsWhatTheCoreReads) {
  ASSERT_TRUE(
      registry_register(murlery_, {"alice", "[::1]:7000", 4294967295u, "2025-01-01T00:00:00Z"}));
  EXPECT_EQ(registry_address(murlery_, "alice"), "[::1]:7000");
  EXPECT_EQ(registry_pid(murlery_, "alice"), 4294967295u);
  // A restart replaces the row of its earlier run.
  ASSERT_TRUE(registry_register(murlery_, {"alice", "127.0.0.1:7001", 42, "later"}));
  EXPECT_EQ(registry_address(murlery_, "alice"), "127.0.0.1:7001");
  // A single value shows that the restart left one row, with the new start time.
  EXPECT_EQ(column_texts(murlery_.registry_file(), "SELECT started FROM agents"),
            std::vector<std::string>{"later"});
}

// Unregister compares pid and address as well as the id. The start time is "s" in all of alice's
// rows, so it plays no part in telling them apart here.
TEST_F(RegistryTest, UnregisterTakesOnlyItsOwnRow) {
  add_agent(murlery_, "bob", "127.0.0.1:1", std::int64_t{7});
  const AgentRow mine{"alice", "127.0.0.1:7000", 42, "s"};
  ASSERT_TRUE(registry_register(murlery_, mine));
  // A newer listener took the id over: its row stays when the older one
  // leaves, whether the pid or the address differs.
  for (const AgentRow newer : {AgentRow{"alice", "127.0.0.1:7000", 43, "s"},
                               AgentRow{"alice", "127.0.0.1:7002", 42, "s"}}) {
    ASSERT_TRUE(registry_register(murlery_, newer));
    ASSERT_TRUE(registry_unregister(murlery_, mine));
    EXPECT_EQ(agent_ids(murlery_), (std::vector<std::string>{"alice", "bob"}));
  }
  // With its own row back in place, the same call that removed nothing above now removes it.
  ASSERT_TRUE(registry_register(murlery_, mine));
  ASSERT_TRUE(registry_unregister(murlery_, mine));
  EXPECT_EQ(agent_ids(murlery_), std::vector<std::string>{"bob"});
}

}  // namespace
}  // namespace kiv
