// The Windows side of the file layer, run under Windows or Wine: the atomic
// replacement of a perch file leaves no temporary file behind.
#include "home/home.h"
#include "os/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempHome;

TEST(WriteFileAtomically, LeavesNoTemporaryFile) {
  TempHome home;
  const auto dir = home.root() / "perch";
  fs::create_directories(dir);
  const auto file = dir / "info.json";
  ASSERT_TRUE(write_file_atomically(file, "first", kTemporaryTag));
  ASSERT_TRUE(write_file_atomically(file, "second", kTemporaryTag));
  EXPECT_EQ(read_file(file), "second");
  EXPECT_FALSE(write_file_atomically(dir / "missing" / "info.json", "x", kTemporaryTag));
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace kiv
