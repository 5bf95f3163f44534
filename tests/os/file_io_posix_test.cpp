// POSIX only: windows_gaps.h, kLinksMadeByTheTest, kNamedPipesInTheHome.
#include "os/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/named_pipe.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempHome;
using test_support::write_file;

TEST(FileIoTest, BoundedReadsTakeRegularFilesUpToTheirLimitOnly) {
  TempHome home;
  const fs::path name = home.root() / "file";
  constexpr std::size_t kLimit = 100;
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {"empty file", [&] { write_file(name, ""); }, ""},
      {"file at the limit", [&] { write_file(name, std::string(kLimit, 'a')); },
       std::string(kLimit, 'a')},
      {"file one byte past the limit", [&] { write_file(name, std::string(kLimit + 1, 'a')); },
       std::nullopt},
      {"link to a file",
       [&] {
         write_file(home.root() / "target", "linked");
         fs::create_symlink(home.root() / "target", name);
       },
       "linked"},
      {"nothing", [] {}, std::nullopt},
      {"directory", [&] { fs::create_directory(name); }, std::nullopt},
      // Opened plainly, a pipe without a writer would wait for one.
      {"named pipe", [&] { test_support::make_named_pipe(name); }, std::nullopt},
      {"link to an endless device", [&] { fs::create_symlink("/dev/zero", name); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(name);
    fs::remove(home.root() / "target");
    c.plant();
    EXPECT_EQ(read_file_bounded(name, kLimit), c.read);
  }
}

TEST(WriteFileAtomically, CreatesReplacesAndNeverWritesThroughALink) {
  TempHome home;
  const auto dir = home.root() / "perch";
  fs::create_directories(dir);
  const auto file = dir / "info.json";
  ASSERT_TRUE(write_file_atomically(file, "first"));
  ASSERT_TRUE(write_file_atomically(file, "second"));
  EXPECT_EQ(read_file(file), "second");

  // A link at the name is replaced by the file; its target is untouched.
  const auto target = home.root() / "elsewhere";
  write_file(target, "keep");
  const auto link = dir / "ready";
  fs::create_symlink(target, link);
  ASSERT_TRUE(write_file_atomically(link, ""));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read_file(target), "keep");

  // A directory that is gone: an error, and no temporary file anywhere.
  EXPECT_FALSE(write_file_atomically(home.root() / "missing" / "info.json", "x"));
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2u);  // info.json and ready
}

}  // namespace
}  // namespace kiv
