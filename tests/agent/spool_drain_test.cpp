// Draining a spool: the order of marker, read, print and mark; what is
// marked; hostile rows; a failing output; and the inbox around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "agent/inbox.h"
#include "agent/message_sink.h"
#include "agent/spool_drain.h"
#include "home/clock.h"
#include "home/perch.h"
#include "os/file_io.h"
#include "storage/spool.h"
#include "support/captured_stream.h"
#include "support/registry_rows.h"
#include "support/temp_home.h"
#include "support/windows_gaps.h"

namespace kiv {
namespace {

namespace windows_gaps = test_support::windows_gaps;

namespace fs = std::filesystem;
using test_support::CapturedStream;
using test_support::column_texts;
using test_support::open_db;
using test_support::TempHome;

class DrainTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(perch_.dir()); }

  void queue(std::string_view from, std::string_view body) {
    ASSERT_TRUE(spool_enqueue(perch_, from, body));
  }
  std::vector<std::string> delivered_column() const {
    // Delivered rows hold their time of delivery; 1 stands for any of them.
    return column_texts(perch_.spool_file(), "SELECT delivered != 0 FROM messages ORDER BY id");
  }
  std::int64_t pending() const {
    return spool_pending_count(perch_, MissingPerch::Refuse).value_or(-1);
  }

  TempHome home_;
  Perch perch_ = home_.kiv_home().perch("alice").value();
  CapturedStream notes_;
};

TEST_F(DrainTest, PrintsInQueueOrderThenMarksExactlyThose) {
  queue("bob", "first");
  queue("", "second\nline");
  queue("carol", "third");
  CapturedStream out;
  MessageSink sink(out.file(), notes_.file(), OutputForm::Human);
  const auto result = drain_spool(perch_, sink, DrainMode::Consume, 1 << 20);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.printed, 3u);
  EXPECT_EQ(out.text(), "bob: first\n(anonymous): second\\nline\ncarol: third\n");
  EXPECT_FALSE(path_exists(perch_.has_messages_file()));
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(delivered_column(), (std::vector<std::string>{"1", "1", "1"}));
  // Nothing is left to print a second time.
  EXPECT_EQ(drain_spool(perch_, sink, DrainMode::Consume, 1 << 20).printed, 0u);
}

TEST_F(DrainTest, AMessageQueuedWhilePrintingIsNeitherBlockedNorMissed) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kHookedOutput);
  queue("bob", "first");
  bool queued_meanwhile = false;
  // While the first line is written, a sender queues: it must not wait on a
  // lock of the drainer, and must raise the marker again after the drainer
  // removed it.
  CapturedStream out([&](std::string_view) {
    if (!queued_meanwhile) {
      queued_meanwhile = true;
      auto db = open_db(perch_.spool_file());
      EXPECT_TRUE(db.execute("PRAGMA busy_timeout=0"));
      EXPECT_TRUE(db.execute("BEGIN IMMEDIATE; COMMIT"));
      EXPECT_TRUE(spool_enqueue(perch_, "carol", "meanwhile"));
    }
    return true;
  });
  MessageSink sink(out.file(), notes_.file(), OutputForm::Human);
  const auto result = drain_spool(perch_, sink, DrainMode::Consume, 1 << 20);
  EXPECT_FALSE(result.error);
  EXPECT_TRUE(queued_meanwhile);
  EXPECT_TRUE(path_exists(perch_.has_messages_file()));
  // Picked up by this drain's next batch or the next drain, once either way.
  const auto rest = drain_spool(perch_, sink, DrainMode::Consume, 1 << 20);
  EXPECT_EQ(result.printed + rest.printed, 2u);
  EXPECT_EQ(out.text(), "bob: first\ncarol: meanwhile\n");
  EXPECT_EQ(pending(), 0);
}

TEST_F(DrainTest, PeekPrintsAndChangesNothing) {
  queue("bob", "first");
  CapturedStream out;
  MessageSink sink(out.file(), notes_.file(), OutputForm::Json);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(drain_spool(perch_, sink, DrainMode::Peek, 1 << 20).printed, 1u);
  }
  EXPECT_EQ(out.text().find(R"({"from":"bob","body":"first","via":"spool","spool_id":1,)"), 0u);
  EXPECT_TRUE(path_exists(perch_.has_messages_file()));
  EXPECT_EQ(pending(), 1);
}

// Rows that can never be shown are set aside; a row above this reader's
// limit is not spoilt, only left for a reader with a larger one.
TEST_F(DrainTest, RowsThatCannotBeShownAreDroppedAndLongOnesLeftUnread) {
  queue("bob", "before");
  {
    auto db = open_db(perch_.spool_file());
    ASSERT_TRUE(
        db.execute("INSERT INTO messages (from_id, body, created_at) VALUES "
                   "('bob', CAST(x'ff' AS TEXT), 1), (x'61', 'blob sender', 1), "
                   "('bob', 'twelve bytes', 1), ('bob', x'00', 1)"));
  }
  queue("bob", "after");
  CapturedStream out;
  MessageSink sink(out.file(), notes_.file(), OutputForm::Json);
  const auto result = drain_spool(perch_, sink, DrainMode::Consume, 11);
  EXPECT_EQ(result.printed, 2u);
  EXPECT_EQ(result.dropped, 3u);
  EXPECT_EQ(result.left_unread, 1u);
  const auto text = out.text();
  const auto notes = notes_.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_NE(notes.find("dropped spool message 2:"), std::string::npos) << notes;
  EXPECT_NE(notes.find("1 message of 12 bytes left unread: raise --max-bytes"), std::string::npos)
      << notes;
  EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 4);
  EXPECT_EQ(pending(), 1);
  // A reader with room for it takes it.
  EXPECT_EQ(drain_spool(perch_, sink, DrainMode::Consume, 12).printed, 1u);
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(column_texts(perch_.spool_file(), "SELECT COUNT(*) FROM messages"),
            std::vector<std::string>{"6"});
}

TEST_F(DrainTest, AFailingOutputStopsTheDrainAndMarksOnlyWhatWasPrinted) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kHookedOutput);
  queue("bob", "one");
  queue("bob", "two");
  queue("bob", "three");
  int writes = 0;
  CapturedStream out([&](std::string_view) { return ++writes < 2; });
  MessageSink sink(out.file(), notes_.file(), OutputForm::Human);
  const auto result = drain_spool(perch_, sink, DrainMode::Consume, 1 << 20);
  EXPECT_TRUE(result.output_failed);
  EXPECT_EQ(result.printed, 1u);
  EXPECT_EQ(delivered_column(), (std::vector<std::string>{"1", "0", "0"}));
  EXPECT_TRUE(sink.failed());
}

// A late answer makes a sender queue what the listener had journaled too:
// the two rows share a message id, and the message is printed once.
TEST_F(DrainTest, AMessageIdIsPrintedOnce) {
  const std::string id(32, 'a');
  const std::string other(32, 'b');
  auto db = open_spool(perch_, MissingPerch::Refuse).value();
  const NewMessage journaled{"bob", "twice", id, Via::Direct};
  const NewMessage queued{"bob", "twice", id, Via::Spool};
  ASSERT_TRUE(insert_message(db, journaled, 10));
  ASSERT_TRUE(insert_message(db, {"bob", "no id", {}, Via::Spool}, 10));
  ASSERT_TRUE(insert_message(db, {"bob", "no id", {}, Via::Spool}, 10));
  ASSERT_TRUE(insert_message(db, {"bob", "other", other, Via::Direct}, 10));
  ASSERT_TRUE(insert_message(db, queued, 10));
  CapturedStream out;
  MessageSink sink(out.file(), notes_.file(), OutputForm::Human);
  auto result = drain_spool(perch_, sink, DrainMode::Consume, 1 << 20);
  EXPECT_EQ(out.text(), "bob: twice\nbob: no id\nbob: no id\nbob: other\n");
  EXPECT_EQ(result.duplicates, 1u);
  EXPECT_EQ(pending(), 0);

  // Queued again after the first copy was long delivered: still once.
  ASSERT_TRUE(insert_message(db, queued, 20));
  result = drain_spool(perch_, sink, DrainMode::Consume, 1 << 20);
  EXPECT_EQ(result.printed, 0u);
  EXPECT_EQ(result.duplicates, 1u);
  EXPECT_EQ(pending(), 0);
}

// A drain that fails leaves the marker that stood for the waiting mail, so
// it is not forgotten until someone queues again.
TEST_F(DrainTest, AFailedDrainLeavesTheMarker) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kLinksMadeByTheTest);
  mark_has_messages(perch_);
  fs::create_directory(perch_.spool_file());  // cannot be opened
  CapturedStream out;
  MessageSink sink(out.file(), notes_.file(), OutputForm::Human);
  EXPECT_TRUE(drain_spool(perch_, sink, DrainMode::Consume, 1 << 20).error);
  EXPECT_TRUE(path_exists(perch_.has_messages_file()));
}

// Delivered rows go once older than the retention, by their time of
// delivery, or by created_at where another reader wrote 1; waiting rows
// never go by age.
TEST_F(DrainTest, ADrainDeletesDeliveredRowsOlderThanTheRetention) {
  const std::int64_t day = 24 * 60 * 60;
  const std::int64_t now = unix_now();
  {
    auto db = open_db(perch_.spool_file());
    ASSERT_TRUE(open_spool(perch_, MissingPerch::Refuse));
    const auto row = [&](const char* body, std::int64_t created, std::int64_t delivered) {
      return "('bob', '" + std::string(body) + "', " + std::to_string(created) + ", " +
             std::to_string(delivered) + ")";
    };
    ASSERT_TRUE(db.execute("INSERT INTO messages (from_id, body, created_at, delivered) VALUES " +
                           row("delivered 8 days ago", now - 9 * day, now - 8 * day) + ", " +
                           row("delivered 6 days ago", now - 9 * day, now - 6 * day) + ", " +
                           row("flag, created 8 days ago", now - 8 * day, 1) + ", " +
                           row("flag, created today", now, 1) + ", " +
                           row("waiting 30 days", now - 30 * day, 0)));
  }
  CapturedStream out;
  MessageSink sink(out.file(), notes_.file(), OutputForm::Human);
  ASSERT_FALSE(drain_spool(perch_, sink, DrainOptions{.max_bytes = 1 << 20}).error);
  EXPECT_EQ(out.text(), "bob: waiting 30 days\n");
  EXPECT_EQ(
      column_texts(perch_.spool_file(), "SELECT body FROM messages ORDER BY id"),
      (std::vector<std::string>{"delivered 6 days ago", "flag, created today", "waiting 30 days"}));
  // Peeking deletes nothing; a shorter retention takes more.
  ASSERT_FALSE(
      drain_spool(perch_, sink, DrainOptions{.mode = DrainMode::Peek, .keep_days = 5}).error);
  EXPECT_EQ(column_texts(perch_.spool_file(), "SELECT COUNT(*) FROM messages"),
            std::vector<std::string>{"3"});
  ASSERT_FALSE(drain_spool(perch_, sink, DrainOptions{.keep_days = 5}).error);
  EXPECT_EQ(column_texts(perch_.spool_file(), "SELECT body FROM messages ORDER BY id"),
            (std::vector<std::string>{"flag, created today", "waiting 30 days"}));
}

TEST_F(DrainTest, InboxNeedsAPerchOfTheHome) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kLinksMadeByTheTest);
  CapturedStream out;
  MessageSink sink(out.file(), notes_.file(), OutputForm::Human);
  const Home home = home_.kiv_home();
  const auto missing = read_inbox(home, "nobody", DrainMode::Consume, 1 << 20, sink);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("nobody has no perch"), std::string::npos);
  EXPECT_FALSE(fs::exists(home_.murlery() / "nobody"));

  // A perch that is a link leads outside the home: not read, not marked.
  const auto outside = home_.root() / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, home_.murlery() / "linked");
  EXPECT_FALSE(read_inbox(home, "linked", DrainMode::Consume, 1 << 20, sink));
  EXPECT_TRUE(fs::is_empty(outside));

  queue("bob", "hello");
  const auto read = read_inbox(home, "alice", DrainMode::Consume, 1 << 20, sink);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->printed, 1u);
  EXPECT_EQ(out.text(), "bob: hello\n");
}

}  // namespace
}  // namespace kiv
