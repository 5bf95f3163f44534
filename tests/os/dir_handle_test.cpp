// A directory held open, and the files reached through it.
#include "os/dir_handle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "os/file_lock.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempHome;
using test_support::write_file;

TEST(DirHandleTest, ReadsWritesRemovesAndLocksInTheDirectory) {
  TempHome home;
  const fs::path dir = home.root() / "perch";
  // A directory takes the marker's name, so that has_entry and has_file have to give different
  // answers for it.
  fs::create_directories(dir / "poison");
  auto held = DirHandle::open(dir);
  ASSERT_TRUE(held) << held.error().message();

  ASSERT_TRUE(held->write_empty_marker("ready"));
  ASSERT_TRUE(held->write_file_atomically("info.json", "{}", ".tmp-"));
  EXPECT_EQ(read_file(dir / "info.json"), "{}");
  EXPECT_TRUE(held->has_file("ready"));
  // A directory by a marker's name is there, but no marker.
  EXPECT_TRUE(held->has_entry("poison"));
  EXPECT_FALSE(held->has_file("poison"));
  EXPECT_FALSE(held->has_entry("nothing"));
  // Refused with its own kind, so a caller can tell a directory in the way from a file that is
  // missing.
  const auto not_removed = held->remove_file("poison");
  ASSERT_FALSE(not_removed);
  EXPECT_EQ(not_removed.error().kind, FileError::Kind::NotAFile);
  EXPECT_TRUE(fs::is_directory(dir / "poison"));
  ASSERT_TRUE(held->remove_file("ready"));
  EXPECT_FALSE(fs::exists(dir / "ready"));

  auto lock = FileLock::take_in(*held, ".listen-lock");
  ASSERT_TRUE(lock) << lock.error().message();
  // The first lock was taken through the handle and this one by path. Their conflict shows that
  // both reach the same file, and that the lock excludes a second taker even within one process.
  const auto second = FileLock::take(dir / ".listen-lock");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), std::errc::resource_unavailable_try_again);

  // The file written above exists, so it is refused for not being a directory; the next path is
  // refused for not existing.
  EXPECT_FALSE(DirHandle::open(dir / "info.json"));
  EXPECT_FALSE(DirHandle::open(dir / "missing"));
}

}  // namespace
}  // namespace kiv
