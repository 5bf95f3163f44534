// The file layer on every platform: the atomic replacement of a file that
// others read, when its name is taken and when threads race for it.
#include "os/file_io.h"
#include "home/home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_home.h"
#include "support/windows_gaps.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempHome;
using test_support::write_file;

// Iteration order is unspecified, so callers compare only against a one-name list, where any
// leftover entry shows as a mismatch.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

TEST(WriteFileAtomically, ANameTakenByADirectoryFailsAndLeavesNoTemporary) {
  TempHome home;
  const auto dir = home.root() / "perch";
  // The file inside makes info.json a non-empty directory, so a replacement that cleared the name
  // first would lose "kept".
  write_file(dir / "info.json" / "inside", "kept");
  EXPECT_FALSE(write_file_atomically(dir / "info.json", "new record", kTemporaryTag));
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"info.json"});
  EXPECT_EQ(read_file(dir / "info.json" / "inside"), "kept");
}

TEST(WriteFileAtomically, ThreadsReplacingOneFileAllSucceedAndLeaveNoTemporary) {
  KIV_SKIP_ON_WINDOWS(test_support::windows_gaps::kConcurrentReplacement);
  TempHome home;
  const auto dir = home.root() / "perch";
  fs::create_directories(dir);
  const auto file = dir / "info.json";
  constexpr int kThreads = 8;
  constexpr int kWrites = 200;
  std::atomic<int> failures{0};
  {
    // Each jthread joins when the vector is destroyed, so closing this block waits for all 1600
    // writes before the checks below look at the directory.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is copied because the loop changes it while threads run; the references stay valid
      // because their targets outlive the block.
      threads.emplace_back([&, t] {
        for (int i = 0; i < kWrites; ++i) {
          const std::string content = std::to_string(t) + " wrote " + std::to_string(i);
          if (!write_file_atomically(file, content, kTemporaryTag))
            ++failures;
        }
      });
    }
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"info.json"});
  // The last replacement is some thread's last write, whole.
  const std::string last = read_file(file);
  // Each thread writes 0 to 199 in order, so its write 199 follows all its others and only such a
  // write can be the final one. A cut-off "3 wrote 19" would fail here.
  EXPECT_TRUE(last.ends_with(" wrote " + std::to_string(kWrites - 1))) << last;
}

}  // namespace
}  // namespace kiv
