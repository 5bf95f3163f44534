// A listener that cannot answer for a while (frozen with SIGSTOP, as by
// Ctrl-Z, a debugger or a loaded host): senders hear nothing and queue, so
// nothing they were told is sent is lost, whether the listener is then
// killed or resumes; and a message both queued and journaled is printed
// once.
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/murl_listen_fixture.h"

namespace kiv {
namespace {

using namespace listen_e2e;

class FrozenListenerTest : public ListenE2eTest {
 protected:
  // Sends each body from a thread of its own (each waits out its answer);
  // returns once all have ended, with each exit code.
  std::vector<int> send_all(const std::vector<std::string>& bodies) {
    std::vector<std::future<int>> runs;
    for (const auto& body : bodies) {
      runs.push_back(std::async(std::launch::async, [this, body] {
        const auto sent = murl({"send", "--from", "bob", "alice", body});
        EXPECT_EQ(sent.out.rfind("sent alice", 0), 0u) << sent.out << sent.err;
        return sent.exit_code;
      }));
    }
    std::vector<int> codes;
    for (auto& run : runs)
      codes.push_back(run.get());
    return codes;
  }

  static std::map<std::string, int> printed(const std::vector<const BackgroundProcess*>& runs) {
    std::map<std::string, int> bodies;
    for (const auto* run : runs) {
      for (const auto& line : run->out_lines())
        ++bodies[json::parse(line)["body"]];
    }
    return bodies;
  }
};

TEST_F(FrozenListenerTest, SendsToAFrozenListenerThatIsKilledAreQueuedNotLost) {
  auto frozen = listening_alice();
  ASSERT_TRUE(frozen->freeze(kWait));
  EXPECT_EQ(send_all({"one", "two", "three"}), (std::vector<int>{0, 0, 0}));
  frozen->signal(SIGKILL);
  ASSERT_EQ(frozen->wait_exit(kWait), 128 + SIGKILL);
  EXPECT_EQ(pending(), 3);

  auto next = listening_alice();
  ASSERT_TRUE(next->wait_for_out_lines(3, kWait)) << next->out();
  ASSERT_TRUE(pending_drops_to_zero());
  EXPECT_EQ(printed({next.get()}),
            (std::map<std::string, int>{{"one", 1}, {"three", 1}, {"two", 1}}));
}

TEST_F(FrozenListenerTest, AListenerPausedBeyondEveryDeadlineGetsEachMessageOnce) {
  auto paused = listening_alice();
  const auto port = port_of(*paused);
  ASSERT_TRUE(paused->freeze(kWait));
  // A plain frame whose sender stays: it waits in the system until the
  // listener comes back, and is not judged by the time it was away.
  RawClient plain(port);
  plain.send(length_bytes(12) + "while away\n\n");
  // The acknowledged sender hears nothing and queues; its frame is also
  // read once the listener resumes, so two copies of one message id exist.
  EXPECT_EQ(send_all({"queued and journaled"}), std::vector<int>{0});
  // The send waited out its answer (5 s); the pause lasts 11 s in all,
  // beyond the frame deadline of 10 s.
  std::this_thread::sleep_for(6s);
  paused->signal(SIGCONT);

  ASSERT_TRUE(paused->wait_for_out_lines(2, kWait)) << paused->out() << paused->err();
  ASSERT_TRUE(pending_drops_to_zero());
  // Another look after both copies had their chance.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(printed({paused.get()}),
            (std::map<std::string, int>{{"queued and journaled", 1}, {"while away\n", 1}}))
      << paused->err();
  EXPECT_EQ(paused->err().find("dropped"), std::string::npos) << paused->err();
}

}  // namespace
}  // namespace kiv
