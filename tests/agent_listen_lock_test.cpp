// The lock that keeps one listener per perch.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "agent/listen_lock.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempHome;
using test_support::write_file;

// The fixture gives each test a new home with one perch. perch_ is built from home_, so home_ has
// to stay declared first.
class ListenLockTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(perch_.dir()); }

  TempHome home_;
  Perch perch_ = home_.kiv_home().perch("alice").value();
};

TEST_F(ListenLockTest, OneHolderAtATimeAndFreeAgainWhenReleased) {
  {
    // The holder and the rival are in the same process, so a second take must fail there as well,
    // at once and with the "try again" error.
    auto first = ListenLock::take(perch_);
    ASSERT_TRUE(first) << first.error().message();
    const auto second = ListenLock::take(perch_);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), std::errc::resource_unavailable_try_again);
    // Moving the lock keeps it held.
    ListenLock moved = std::move(*first);
    // first is now moved from, yet the lock is still refused. At the closing brace moved and first
    // are both destroyed, and the take after it must succeed.
    EXPECT_FALSE(ListenLock::take(perch_));
  }
  EXPECT_TRUE(ListenLock::take(perch_));
  // The file stays for the next holder, empty.
  EXPECT_EQ(read_file(perch_.listen_lock_file()), "");
}

TEST_F(ListenLockTest, ADirectoryAtItsNameIsRefusedAndLeftAlone) {
  fs::create_directory(perch_.listen_lock_file());
  const auto lock = ListenLock::take(perch_);
  ASSERT_FALSE(lock);
  // A different error from the busy one lets a caller tell a running listener from a name that
  // cannot be locked.
  EXPECT_NE(lock.error(), std::errc::resource_unavailable_try_again);
  EXPECT_TRUE(fs::is_directory(perch_.listen_lock_file()));
}

TEST_F(ListenLockTest, ALinkAtItsNameIsNeverFollowed) {
  const fs::path outside = home_.root() / "outside.txt";
  write_file(outside, "kept");
  // The link's target exists and is an ordinary file, so only a refusal of the link itself makes
  // the take fail.
  fs::create_symlink(outside, perch_.listen_lock_file());
  const auto lock = ListenLock::take(perch_);
  ASSERT_FALSE(lock);
  EXPECT_NE(lock.error(), std::errc::resource_unavailable_try_again);
  EXPECT_EQ(read_file(outside), "kept");
}

}  // namespace
}  // namespace kiv
