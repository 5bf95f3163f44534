// The lock that keeps one listener per perch.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "os/file_lock.h"
#include "support/temp_home.h"
#include "support/windows_gaps.h"

namespace kiv {
namespace {

namespace windows_gaps = test_support::windows_gaps;

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempHome;
using test_support::write_file;

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(perch_.dir()); }

  TempHome home_;
  Perch perch_ = home_.kiv_home().perch("alice").value();
};

TEST_F(FileLockTest, OneHolderAtATimeAndFreeAgainWhenReleased) {
  {
    auto first = FileLock::take(perch_.listen_lock_file());
    ASSERT_TRUE(first) << first.error().message();
    const auto second = FileLock::take(perch_.listen_lock_file());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), std::errc::resource_unavailable_try_again);
    // Moving the lock keeps it held.
    FileLock moved = std::move(*first);
    EXPECT_FALSE(FileLock::take(perch_.listen_lock_file()));
  }
  EXPECT_TRUE(FileLock::take(perch_.listen_lock_file()));
  // The file stays for the next holder, empty.
  EXPECT_EQ(read_file(perch_.listen_lock_file()), "");
}

// Others look at the lock without taking it: the look creates nothing and
// leaves neither the holder nor the next taker any the worse.
TEST_F(FileLockTest, AProbeTellsHeldFromFreeAndCreatesNothing) {
  const auto file = perch_.listen_lock_file();
  EXPECT_EQ(probe_file_lock(file), LockProbe::NoFile);
  EXPECT_FALSE(fs::exists(file));
  {
    auto held = FileLock::take(file);
    ASSERT_TRUE(held);
    EXPECT_EQ(probe_file_lock(file), LockProbe::Held);
    EXPECT_EQ(probe_file_lock(file), LockProbe::Held);
    EXPECT_FALSE(FileLock::take(file));
  }
  EXPECT_EQ(probe_file_lock(file), LockProbe::NotHeld);
  EXPECT_TRUE(FileLock::take(file));
}

TEST_F(FileLockTest, ADirectoryAtItsNameIsRefusedAndLeftAlone) {
  fs::create_directory(perch_.listen_lock_file());
  const auto lock = FileLock::take(perch_.listen_lock_file());
  ASSERT_FALSE(lock);
  EXPECT_NE(lock.error(), std::errc::resource_unavailable_try_again);
  EXPECT_TRUE(fs::is_directory(perch_.listen_lock_file()));
  // Nobody can hold a lock there.
  EXPECT_EQ(probe_file_lock(perch_.listen_lock_file()), LockProbe::NotHeld);
}

TEST_F(FileLockTest, ALinkAtItsNameIsNeverFollowed) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kLinksMadeByTheTest);
  const fs::path outside = home_.root() / "outside.txt";
  write_file(outside, "kept");
  fs::create_symlink(outside, perch_.listen_lock_file());
  const auto lock = FileLock::take(perch_.listen_lock_file());
  ASSERT_FALSE(lock);
  EXPECT_NE(lock.error(), std::errc::resource_unavailable_try_again);
  EXPECT_EQ(read_file(outside), "kept");
  // A look does not follow it either, even to a file someone holds.
  auto held = FileLock::take(outside);
  ASSERT_TRUE(held);
  EXPECT_EQ(probe_file_lock(perch_.listen_lock_file()), LockProbe::NotHeld);
}

}  // namespace
}  // namespace kiv
