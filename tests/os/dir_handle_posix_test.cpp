// A directory held open where only POSIX can test it: links the test makes,
// permission bits.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "os/dir_handle.h"
#include "os/file_lock.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::TempHome;
using test_support::write_file;

TEST(DirHandlePosixTest, ALinkIsRefusedAndASwapForOneIsNotFollowed) {
  TempHome home;
  const fs::path dir = home.root() / "perch";
  const fs::path elsewhere = home.root() / "elsewhere";
  fs::create_directories(dir);
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, home.root() / "link");
  EXPECT_FALSE(DirHandle::open(home.root() / "link"));

  auto held = DirHandle::open(dir);
  ASSERT_TRUE(held);
  const fs::path moved = home.root() / "moved";
  // From here the path and the handle part ways: the name perch leads to elsewhere, while the
  // handle must stay with the directory it opened, now called moved.
  fs::rename(dir, moved);
  fs::create_directory_symlink(elsewhere, dir);
  write_file(elsewhere / "poison", "");

  // The file exists behind the link, so true here would mean the path had been resolved again.
  EXPECT_FALSE(held->has_file("poison"));
  ASSERT_TRUE(held->write_empty_marker("ready"));
  ASSERT_TRUE(held->write_file_atomically("info.json", "{}", ".tmp-"));
  // Fails because moved holds no poison; the copy in elsewhere must survive, as checked below.
  EXPECT_FALSE(held->remove_file("poison"));
  EXPECT_TRUE(FileLock::take_in(*held, ".listen-lock"));
  EXPECT_TRUE(fs::exists(moved / "ready"));
  EXPECT_TRUE(fs::exists(moved / "info.json"));
  EXPECT_TRUE(fs::exists(moved / ".listen-lock"));
  EXPECT_TRUE(fs::exists(elsewhere / "poison"));
  EXPECT_FALSE(fs::exists(elsewhere / "ready"));
}

TEST(DirHandlePosixTest, WhatItCreatesIsPrivateUnderAWideUmask) {
  TempHome home;
  fs::create_directories(home.root() / "perch");
  // Under 022 a file requested with mode 0666 would come out as 0644, so 0600 can only come from
  // the mode the handle asks for. The umask belongs to the whole process and is put back before
  // the checks.
  const mode_t old_umask = ::umask(022);
  auto held = DirHandle::open(home.root() / "perch");
  ASSERT_TRUE(held);
  ASSERT_TRUE(held->write_empty_marker("ready"));
  ASSERT_TRUE(held->write_file_atomically("info.json", "{}", ".tmp-"));
  ::umask(old_umask);
  for (const char* name : {"ready", "info.json"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::status(home.root() / "perch" / name).permissions(), fs::perms(0600));
  }
}

}  // namespace
}  // namespace kiv
