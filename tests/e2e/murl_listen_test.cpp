// `murl listen` and `murl inbox` as real processes on a temporary kiv home,
// with `murl send`, `murl list` and `murl stop` beside them, all on
// loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "e2e/murl_listen_fixture.h"
#include "os/file_io.h"
#include "os/file_lock.h"
#include "os/process.h"
#include "storage/registry.h"
#include "storage/spool.h"
#include "support/background_process.h"
#include "support/loopback_socket.h"
#include "support/registry_rows.h"
#include "support/run_process.h"
#include "support/temp_home.h"
#include "support/windows_gaps.h"

namespace kiv {
namespace {

using namespace listen_e2e;

TEST_F(ListenE2eTest, DirectSendsArriveWithSenderAndBodyIntact) {
  auto listener = listening_alice();
  struct Case {
    std::string from, stdin_text, from_seen, body_seen;
  };
  const Case cases[] = {
      {"bob", "hello", "bob", "hello"},
      {"bob", "line one\nline two\n\nline four\n", "bob", "line one\nline two\n\nline four"},
      {"bob", "__REPLY_TO__:mallory\nforged\n__REPLY_TO__:", "bob",
       "__REPLY_TO__:mallory\nforged\n__REPLY_TO__:"},
      {"", "anonymous \xc3\xa9\ttab", "", "anonymous \xc3\xa9\ttab"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"send"};
    if (!c.from.empty())
      args.insert(args.end(), {"--from", c.from});
    args.push_back("alice");
    const auto sent = murl(args, {.stdin_text = c.stdin_text});
    EXPECT_EQ(sent.out, "sent alice\n") << sent.err;
  }
  ASSERT_TRUE(listener->wait_for_out_lines(std::size(cases), kWait)) << listener->out();
  const auto lines = lines_of(*listener);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i]["from"], cases[i].from_seen);
    EXPECT_EQ(lines[i]["body"], cases[i].body_seen);
    EXPECT_EQ(lines[i]["via"], "direct");
    // Journaled before it was printed: the row it is in.
    EXPECT_EQ(lines[i]["spool_id"], i + 1);
    EXPECT_TRUE(lines[i]["queued_at"].is_null());
  }
  EXPECT_EQ(listener->out_lines()[0].find(R"({"from":"bob","body":"hello","via":"direct",)"
                                          R"("spool_id":1,"queued_at":null,"received_at":)"),
            0u);
  EXPECT_TRUE(pending_drops_to_zero());

  const auto list = murl({"list", "--json"});
  const auto online = json::parse(list.out)["online"];
  ASSERT_EQ(online.size(), 1u) << list.out;
  EXPECT_EQ(online[0]["id"], "alice");
  EXPECT_EQ(online[0]["state"], "listener");
  EXPECT_EQ(online[0]["online"], true);
}

TEST_F(ListenE2eTest, MessagesQueuedWhileDownArePrintedOnceAfterStart) {
  fs::create_directories(perch().dir());
  send("bob", "first", "queued");
  send("", "second", "queued");
  send("carol", "third", "queued");
  ASSERT_EQ(pending(), 3);

  auto listener = listening_alice();
  ASSERT_TRUE(listener->wait_for_out_lines(3, kWait)) << listener->out();
  EXPECT_TRUE(pending_drops_to_zero());
  // Queued while it runs: the marker wakes it.
  ASSERT_TRUE(spool_enqueue(perch(), "dave", "fourth"));
  send("erin", "fifth", "sent");
  ASSERT_TRUE(listener->wait_for_out_lines(5, kWait)) << listener->out();

  const auto lines = lines_of(*listener);
  const std::vector<std::string> bodies = {"first", "second", "third"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i]["body"], bodies[i]);
    EXPECT_EQ(lines[i]["via"], "spool");
    EXPECT_EQ(lines[i]["spool_id"], i + 1);
    EXPECT_TRUE(lines[i]["queued_at"].is_number());
  }
  EXPECT_EQ(lines[1]["from"], "");
  std::set<std::string> rest = {lines[3]["body"], lines[4]["body"]};
  EXPECT_EQ(rest, (std::set<std::string>{"fourth", "fifth"}));
  EXPECT_TRUE(pending_drops_to_zero());
  EXPECT_EQ(murl({"inbox", "alice"}).out, "");
  // Stopped through its perch, which every platform has; the signals have a
  // test of their own.
  test_support::write_file(perch().poison_file(), "");
  EXPECT_EQ(listener->wait_exit(kWait), 0);
  EXPECT_EQ(listener->out_lines().size(), 5u) << listener->out();
}

TEST_F(ListenE2eTest, APoisonLeftFromAnEarlierRunIsRemovedAndDoesNotStopIt) {
  test_support::write_file(perch().poison_file(), "");
  auto listener = listening_alice();
  EXPECT_FALSE(path_exists(perch().poison_file()));
  // Still listening after it has looked at its perch: a message goes
  // through directly, and only a poison written now stops it.
  send("bob", "still here", "sent");
  ASSERT_TRUE(listener->wait_for_out_lines(1, kWait)) << listener->err();
  EXPECT_EQ(lines_of(*listener)[0]["body"], "still here");
  test_support::write_file(perch().poison_file(), "");
  EXPECT_EQ(listener->wait_exit(kWait), 0) << listener->err();
}

TEST_F(ListenE2eTest, StopsCleanlyOnSignalsAndPoison) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kSignals);
  // SIGHUP, which Windows lacks, is in the POSIX tests beside this file.
  for (const int signal : {SIGTERM, SIGINT, 0}) {
    SCOPED_TRACE(signal);
    auto listener = listening_alice();
    ASSERT_TRUE(path_exists(perch().ready_file()));
    ASSERT_EQ(agent_ids(home_.kiv_home().murlery()), std::vector<std::string>{"alice"});
    if (signal != 0) {
      listener->signal(signal);
    } else {
      test_support::write_file(perch().poison_file(), "");
    }
    EXPECT_EQ(listener->wait_exit(kWait), 0) << listener->err();
    EXPECT_FALSE(path_exists(perch().ready_file()));
    EXPECT_FALSE(path_exists(perch().poison_file()));
    EXPECT_EQ(agent_ids(home_.kiv_home().murlery()), std::vector<std::string>{});
    EXPECT_TRUE(path_exists(perch().info_file()));
    // Gone from the map: the next message queues, for the next listener.
    send("bob", "later", "queued");
    EXPECT_EQ(pending(), 1);
  }
}

TEST_F(ListenE2eTest, ADirectoryNamedPoisonDoesNotStopIt) {
  fs::create_directories(perch().poison_file());
  auto listener = listening_alice();
  // Looked at its perch at least once by the time a message has gone
  // through: still there.
  std::this_thread::sleep_for(600ms);
  send("bob", "still here", "sent");
  ASSERT_TRUE(listener->wait_for_out_lines(1, kWait)) << listener->err();
  EXPECT_FALSE(listener->wait_exit(0ms).has_value());
  fs::remove(perch().poison_file());
  test_support::write_file(perch().poison_file(), "");
  EXPECT_EQ(listener->wait_exit(kWait), 0) << listener->err();
}

// A listener names a parent only when told to: the shell or test that
// started it outlives it, and must not keep a dead listener online.
TEST_F(ListenE2eTest, AKilledListenerIsOnlineOnlyWhileTheParentItWasGivenLives) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kPidReusedAtOnce);
  struct Case {
    bool with_parent;
    std::string status;
  };
  for (const auto& c : {Case{false, "queued"}, Case{true, "sent"}}) {
    SCOPED_TRACE(c.with_parent);
    std::vector<std::string> args = {"--json", "alice"};
    if (c.with_parent)
      args.insert(args.begin(), {"--parent", std::to_string(current_process_id())});
    auto listener = listen(args);
    ASSERT_TRUE(listener->wait_for_err("listening as alice", kWait)) << listener->err();
    const auto record = json::parse(test_support::read_file(perch().info_file()));
    EXPECT_EQ(record["parent_pid"].is_null(), !c.with_parent) << record;
    listener->signal(test_support::kKillSignal);
    ASSERT_TRUE(listener->wait_exit(kWait).has_value());
    // "sent" may say that the message went to the spool after all.
    const auto sent = murl({"send", "--from", "bob", "alice", "to a dead listener"});
    EXPECT_EQ(sent.out.rfind(c.status + " alice", 0), 0u) << sent.out;
    fs::remove(perch().ready_file());
  }
}

TEST_F(ListenE2eTest, MurlStopEndsItAndTheNextSendQueues) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kSignals);
  auto listener = listening_alice();
  const auto stopped = murl({"stop", "alice"});
  EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
  EXPECT_EQ(listener->wait_exit(kWait), 128 + test_support::kKillSignal);
  EXPECT_FALSE(path_exists(perch().ready_file()));
  send("bob", "after stop", "queued");
  EXPECT_EQ(pending(), 1);
  // The dead listener's row went with that send's failed connection.
  EXPECT_EQ(agent_ids(home_.kiv_home().murlery()), std::vector<std::string>{});
}

TEST_F(ListenE2eTest, ASecondListenerForTheSameIdIsRefused) {
  auto first = listening_alice();
  auto second = listen({"alice"});
  EXPECT_EQ(second->wait_exit(kWait), 1);
  const std::string expected =
      "murl: alice is already listening at 127.0.0.1:" + std::to_string(port_of(*first)) +
      " (pid " + std::to_string(first->pid()) + ")\n";
  EXPECT_EQ(second->err(), expected);
  // The first one is untouched and still receives; the probe left no trace.
  send("bob", "still here", "sent");
  ASSERT_TRUE(first->wait_for_out_lines(1, kWait));
  EXPECT_EQ(first->err().find("dropped"), std::string::npos) << first->err();

  const auto bad_id = murl({"listen", "../x"});
  EXPECT_EQ(bad_id.exit_code, 2);
  const auto bad_address = murl({"listen", "--address", "localhost:1", "bob"});
  EXPECT_EQ(bad_address.exit_code, 2);
  const auto no_perch = murl({"inbox", "nobody"});
  EXPECT_EQ(no_perch.exit_code, 1);
  EXPECT_EQ(no_perch.err.find("murl: nobody has no perch"), 0u) << no_perch.err;
}

TEST_F(ListenE2eTest, ASecondListenerIsRefusedBeforeTheFirstHasItsRegistryRow) {
  // Where a first listener stands in the instant after it started: it holds
  // the perch's lock, and neither its record nor its registry row is
  // written yet. Only the lock can tell a second one.
  fs::create_directories(perch().dir());
  const auto first = FileLock::take(perch().listen_lock_file());
  ASSERT_TRUE(first) << first.error().message();

  const auto second = murl({"listen", "alice"});
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.err.find("murl: alice is already listening (another murl listen holds "), 0u)
      << second.err;
  EXPECT_FALSE(path_exists(perch().info_file()));
  EXPECT_FALSE(path_exists(perch().ready_file()));
  EXPECT_FALSE(registry_pid(home_.kiv_home().murlery(), "alice"));
}

TEST_F(ListenE2eTest, HostileFramesAreDroppedWhileAGoodMessageArrives) {
  auto listener = listening_alice();
  const auto port = port_of(*listener);
  RawClient stalled(port);
  stalled.send(length_bytes(100).substr(0, 2));
  RawClient oversized(port);
  oversized.send(length_bytes((16u << 20) + 1) + "plain");
  {
    RawClient truncated(port);
    truncated.send(length_bytes(40) + "__REPLY_TO__:x\npart");
  }
  RawClient not_utf8(port);
  not_utf8.send(length_bytes(6) + "bad \xc0\n");
  RawClient empty(port);
  empty.send(length_bytes(0));

  send("bob", "good one", "sent");
  ASSERT_TRUE(listener->wait_for_out_lines(1, kWait));
  EXPECT_TRUE(oversized.closed_by_listener(kWait));
  EXPECT_FALSE(stalled.closed_by_listener(0ms));  // its 10 s are not over
  ASSERT_TRUE(listener->wait_for_err("not UTF-8", kWait));
  ASSERT_TRUE(listener->wait_for_err("truncated frame", kWait));
  ASSERT_TRUE(listener->wait_for_err("is above the limit of 16777216", kWait));
  ASSERT_TRUE(listener->wait_for_err("empty frame", kWait));
  const auto lines = lines_of(*listener);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["body"], "good one");
  EXPECT_TRUE(pending_drops_to_zero());
}

// A limit is the receiver's to state and the reader's to keep: the sender
// refuses what the listener says it would not take, and a queued message
// above a reader's limit waits for a reader with a larger one.
TEST_F(ListenE2eTest, MessagesAboveALimitAreRefusedBeforeSendingOrLeftUnread) {
  fs::create_directories(perch().dir());
  ASSERT_TRUE(spool_enqueue(perch(), "bob", "twenty bytes of text"));
  const auto small = murl({"inbox", "--max-bytes", "10", "alice"});
  EXPECT_EQ(small.exit_code, 0) << small.err;
  EXPECT_EQ(small.out, "");
  EXPECT_NE(small.err.find("1 message of 20 bytes left unread: raise --max-bytes"),
            std::string::npos)
      << small.err;
  EXPECT_EQ(pending(), 1);
  const auto large = murl({"inbox", "alice"});
  EXPECT_EQ(large.out, "bob: twenty bytes of text\n") << large.err;
  EXPECT_EQ(pending(), 0);

  auto listener = listen({"--json", "--max-bytes", "10", "alice"});
  ASSERT_TRUE(listener->wait_for_err("listening as alice", kWait)) << listener->err();
  const auto refused = murl({"send", "alice", "twenty bytes of text"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("longer than alice accepts (10 bytes)"), std::string::npos)
      << refused.err;
  EXPECT_EQ(pending(), 0);
}

TEST_F(ListenE2eTest, ManySendersEveryBodyExactlyOnce) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kThousandsOfProcesses);
  auto listener = listening_alice();
  constexpr int kSenders = 4;
  constexpr int kEach = 250;
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kEach; ++i) {
        const auto body = "s" + std::to_string(s) + "-" + std::to_string(i);
        const auto sent = murl({"send", "--from", "s" + std::to_string(s), "alice", body});
        if (sent.out != "sent alice\n") {
          std::lock_guard lock(failures_mutex);
          failures.push_back(body + ": " + sent.out + sent.err);
        }
      }
    });
  }
  for (auto& sender : senders)
    sender.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
  ASSERT_TRUE(listener->wait_for_out_lines(kSenders * kEach, kWait));
  std::map<std::string, int> seen;
  for (const auto& line : lines_of(*listener)) {
    ++seen[line["body"]];
    EXPECT_EQ(line["from"], line["body"].get<std::string>().substr(0, 2));
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kSenders * kEach));
  for (const auto& [body, count] : seen)
    EXPECT_EQ(count, 1) << body;
  EXPECT_TRUE(pending_drops_to_zero());
}

TEST_F(ListenE2eTest, KilledThenRestartedPrintsEverythingSentWhileDown) {
  auto listener = listening_alice();
  send("bob", "before", "sent");
  ASSERT_TRUE(listener->wait_for_out_lines(1, kWait));
  // Marked once printed: killed before its mark, it would rightly come again.
  ASSERT_TRUE(pending_drops_to_zero());
  listener->signal(test_support::kKillSignal);
  ASSERT_EQ(listener->wait_exit(kWait), 128 + test_support::kKillSignal);
  // Its ready marker and its parent (this test) outlive it, so the online
  // rule may still call it online: whatever the status, each message goes
  // to the spool once the dead listener's connection fails.
  constexpr int kWhileDown = 20;
  for (int i = 0; i < kWhileDown; ++i) {
    const auto sent = murl({"send", "--from", "bob", "alice", "down " + std::to_string(i)});
    EXPECT_EQ(sent.exit_code, 0) << sent.err;
  }
  EXPECT_EQ(pending(), kWhileDown);

  auto restarted = listening_alice();
  ASSERT_TRUE(restarted->wait_for_out_lines(kWhileDown, kWait)) << restarted->out();
  const auto lines = lines_of(*restarted);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kWhileDown); ++i) {
    EXPECT_EQ(lines[i]["body"], "down " + std::to_string(i));
    EXPECT_EQ(lines[i]["via"], "spool");
  }
  EXPECT_TRUE(pending_drops_to_zero());
}

// A listener answers only once a frame is in its journal, and a sender that
// hears no answer queues: killed again and again while two senders keep
// sending, it loses nothing that a send called sent. A message may come
// twice (printed, then killed before its mark); those are counted.
TEST_F(ListenE2eTest, KillsWhileSendingLoseNothing) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kSignals);
  using Clock = std::chrono::steady_clock;
  struct Sent {
    std::string body;
    Clock::time_point start, end;
  };
  struct Kill {
    Clock::time_point at;
  };
  std::mutex mutex;
  std::vector<Sent> sent;
  std::atomic<bool> sending{true};
  std::vector<std::unique_ptr<BackgroundProcess>> runs;
  runs.push_back(listening_alice());

  std::vector<std::thread> senders;
  for (int s = 0; s < 2; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; sending && i < 2000; ++i) {
        const auto body = "s" + std::to_string(s) + "-" + std::to_string(i);
        const auto start = Clock::now();
        const auto result = murl({"send", "--from", "bob", "alice", body});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::lock_guard lock(mutex);
        sent.push_back({body, start, Clock::now()});
      }
    });
  }
  std::vector<Kill> kills;
  constexpr int kKills = 4;
  for (int k = 0; k < kKills; ++k) {
    ASSERT_TRUE(runs.back()->wait_for_out_lines(10, kWait));
    kills.push_back({Clock::now()});
    runs.back()->signal(test_support::kKillSignal);
    ASSERT_EQ(runs.back()->wait_exit(kWait), 128 + test_support::kKillSignal);
    runs.push_back(listening_alice());
  }
  ASSERT_TRUE(runs.back()->wait_for_out_lines(10, kWait));
  sending = false;
  for (auto& sender : senders)
    sender.join();
  ASSERT_TRUE(pending_drops_to_zero());
  // A clean stop lets what is under way finish and collects all it printed.
  runs.back()->signal(SIGTERM);
  ASSERT_EQ(runs.back()->wait_exit(kWait), 0);

  std::map<std::string, int> printed;
  for (const auto& run : runs) {
    for (const auto& line : run->out_lines())
      ++printed[json::parse(line)["body"]];
  }
  int lost = 0;
  int repeated = 0;
  for (const auto& message : sent) {
    if (printed[message.body] > 1)
      ++repeated;
    if (printed[message.body] > 0)
      continue;
    ++lost;
    ADD_FAILURE() << message.body << " was lost";
  }
  EXPECT_EQ(lost, 0);
  std::cout << "[ figures  ] " << sent.size() << " sent, " << kKills << " kills, " << lost
            << " lost, " << repeated << " printed twice\n";
}

}  // namespace
}  // namespace kiv
