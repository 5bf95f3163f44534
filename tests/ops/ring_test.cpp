// ring against a target that counts as online (ready, no record) and has
// no listener, so the question waits in its spool; the answers are rows a
// thread of the test writes into the sender's spool while the ring waits.
#include "ops/ring.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <thread>

#include "home/clock.h"
#include "storage/spool.h"
#include "storage/spool_reader.h"
#include "support/ops_fixture.h"

namespace kiv {
namespace {

using namespace std::chrono_literals;
using test_support::make_perch;

class RingTest : public ::testing::Test {
 protected:
  RingTest() { make_perch(home_.murlery(), "alice", true); }

  Perch bob() const { return home_.kiv_home().perch("bob").value(); }

  // Writes a row from alice into bob's spool; `taken` marks it delivered
  // as another reader would, in the same transaction, so that the ring
  // never sees it pending.
  void answer(std::string_view body, Via via, bool taken) const {
    auto spool = open_spool(bob(), MissingPerch::Create).value();
    ASSERT_TRUE(spool.execute("BEGIN IMMEDIATE"));
    ASSERT_TRUE(insert_message(spool, {.from = "alice", .body = body, .via = via}, unix_now()));
    if (taken) {
      const std::array<std::int64_t, 1> last{
          spool.prepare("SELECT MAX(id) FROM messages")->single_int64().value()};
      ASSERT_EQ(mark_delivered(spool, last, unix_now())->size(), 1u);
    }
    ASSERT_TRUE(spool.execute("COMMIT"));
  }

  // Rings alice from bob while `answers` runs once the question is out.
  std::expected<RingOutcome, OpError> ring_while(const std::function<void()>& answers,
                                                 std::chrono::milliseconds timeout = 20s) {
    std::jthread answering([&] {
      // The question in alice's spool shows that the ring noted its start.
      const auto alice = home_.kiv_home().perch("alice").value();
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (spool_pending_count(alice, MissingPerch::Refuse).value_or(0) == 0 &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
      answers();
    });
    return ring_result(home_.kiv_home(), "alice", "bob", "question?",
                       {.timeout = timeout, .poll = 5ms});
  }

  test_support::TempHome home_;
};

TEST_F(RingTest, TakesTheFirstAnswerAfterTheQuestionAndConsumesIt) {
  answer("old news", Via::Spool, false);  // before the ring: not an answer
  auto rung = ring_while([&] { answer("42", Via::Spool, false); });
  ASSERT_TRUE(rung) << rung.error();
  EXPECT_EQ(rung->status, RingStatus::SentAndReplied);
  EXPECT_EQ(rung->reply, "42");
  // The answer is taken; the older message still waits for its reader.
  EXPECT_EQ(spool_pending_count(bob(), MissingPerch::Refuse), 1);
}

TEST_F(RingTest, AQueuedAnswerAnotherReaderTookIsTheirs) {
  auto rung = ring_while([&] {
    answer("taken by inbox", Via::Spool, true);
    answer("mine", Via::Spool, false);
  });
  ASSERT_TRUE(rung) << rung.error();
  EXPECT_EQ(rung->reply, "mine");
}

TEST_F(RingTest, AnAnswerTheSendersListenerPrintedFirstIsReturned) {
  auto rung = ring_while([&] { answer("journaled", Via::Direct, true); });
  ASSERT_TRUE(rung) << rung.error();
  EXPECT_EQ(rung->reply, "journaled");
}

TEST_F(RingTest, NoAnswerInTimeIsAnErrorThatSaysTheQuestionWentOut) {
  auto rung = ring_while([] {}, 100ms);
  ASSERT_FALSE(rung);
  EXPECT_EQ(rung.error().kind, OpError::Kind::NoReply);
  EXPECT_NE(rung.error().message.find("delivered to alice"), std::string::npos);
}

TEST_F(RingTest, EndsAtOnceWithoutAnyoneToAnswer) {
  make_perch(home_.murlery(), "carol", false);
  struct Case {
    const char* target;
    const char* from;
    const char* body;
    std::optional<RingStatus> status;  // absent: an error of this kind
    OpError::Kind error = OpError::Kind::MissingArgument;
  };
  const Case cases[] = {
      {"carol", "bob", "hi", RingStatus::Queued},
      {"nobody", "bob", "hi", RingStatus::NoPerch},
      {"alice", "bob", " \n ", RingStatus::EmptyMessage},
      {"alice", "", "hi", std::nullopt, OpError::Kind::MissingArgument},
      {"alice", "../x", "hi", std::nullopt, OpError::Kind::InvalidInput},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " from '" + c.from + "'");
    // A time-out the test would notice: none of these may wait for it.
    auto rung = ring_result(home_.kiv_home(), c.target, c.from, c.body, {.timeout = 60s});
    if (c.status) {
      ASSERT_TRUE(rung) << rung.error();
      EXPECT_EQ(rung->status, *c.status);
      EXPECT_EQ(rung->reply, std::nullopt);
    } else {
      ASSERT_FALSE(rung);
      EXPECT_EQ(rung.error().kind, c.error);
    }
  }
}

}  // namespace
}  // namespace kiv
