// POSIX only: windows_gaps.h, kLinksMadeByTheTest, kNamedPipesInTheHome.
#include "os/file_io.h"

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "home/home.h"
#include "support/named_pipe.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempHome;
using test_support::write_file;

// Links are followed and what they lead to is judged: a file is read, a device is refused. The
// limit is inclusive, so 100 bytes are read and 101 give TooLarge.
TEST(FileIoTest, BoundedReadsTakeRegularFilesUpToTheirLimitOnly) {
  TempHome home;
  const fs::path name = home.root() / "file";
  constexpr std::size_t kLimit = 100;
  using Kind = FileError::Kind;
  struct Case {
    // Only the label for the trace; the lambdas below use the outer name, which is the path under
    // test.
    const char* name;
    // Puts the thing to be read at the path. It runs inside the loop, after the previous case has
    // been cleared away.
    std::function<void()> plant;
    // The expected content, or the expected kind of error.
    std::expected<std::string, Kind> read;
  };
  const Case cases[] = {
      {"empty file", [&] { write_file(name, ""); }, ""},
      {"file at the limit", [&] { write_file(name, std::string(kLimit, 'a')); },
       std::string(kLimit, 'a')},
      {"file one byte past the limit", [&] { write_file(name, std::string(kLimit + 1, 'a')); },
       std::unexpected(Kind::TooLarge)},
      {"link to a file",
       [&] {
         write_file(home.root() / "target", "linked");
         fs::create_symlink(home.root() / "target", name);
       },
       "linked"},
      {"nothing", [] {}, std::unexpected(Kind::NotFound)},
      {"link to nothing", [&] { fs::create_symlink(home.root() / "target", name); },
       std::unexpected(Kind::NotFound)},
      {"directory", [&] { fs::create_directory(name); }, std::unexpected(Kind::NotAFile)},
      // Opened plainly, a pipe without a writer would wait for one.
      {"named pipe", [&] { test_support::make_named_pipe(name); }, std::unexpected(Kind::NotAFile)},
      {"link to an endless device", [&] { fs::create_symlink("/dev/zero", name); },
       std::unexpected(Kind::NotAFile)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a link itself and not what it leads to, so the target needs its own removal. Were it
    // left over from the link to a file, the link to nothing would find it and read it.
    fs::remove_all(name);
    fs::remove(home.root() / "target");
    c.plant();
    const auto read = read_file_bounded(name, kLimit);
    // Must stop the test on a mismatch, because the branches below look into both results while
    // testing only one of them.
    ASSERT_EQ(read.has_value(), c.read.has_value());
    if (read)
      EXPECT_EQ(*read, *c.read);
    else
      EXPECT_EQ(read.error().kind, c.read.error());
  }
}

// The doctor counts a file that is already gone as removed, and reports
// anything else; the kinds are what it tells apart.
TEST(FileIoTest, FailuresSayWhatStoodInTheWay) {
  TempHome home;
  const fs::path dir = home.root() / "dir";
  fs::create_directory(dir);
  write_file(dir / "inside", "kept");
  const fs::path missing = home.root() / "missing";
  using Kind = FileError::Kind;
  struct Case {
    const char* name;
    // Holds the outcome, not the call: every operation has already run by the time the array is
    // built, before the first check. They can share one tree because each is expected to fail and
    // change nothing.
    FileResult<> result;
    Kind kind;
  };
  const Case cases[] = {
      {"remove nothing", remove_file(missing), Kind::NotFound},
      {"remove a directory", remove_file(dir), Kind::NotAFile},
      {"marker on a directory", write_empty_marker(dir), Kind::NotAFile},
      {"marker in a missing directory", write_empty_marker(missing / "ready"), Kind::NotFound},
      {"replace nothing", replace_file(missing, "x", kTemporaryTag), Kind::NotFound},
      {"replace a directory", replace_file(dir, "x", kTemporaryTag), Kind::NotAFile},
      {"write in a missing directory",
       write_file_atomically(missing / "info.json", "x", kTemporaryTag), Kind::NotFound},
      {"write onto a directory", write_file_atomically(dir, "x", kTemporaryTag), Kind::NotAFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().kind, c.kind);
    // A kind alone is not enough for a report, so each failure must also have words.
    EXPECT_FALSE(c.result.error().message().empty());
  }
  // Nothing was written anywhere, no temporary file of a failed rewrite
  // either.
  EXPECT_EQ(test_support::read_file(dir / "inside"), "kept");
  // Lists the parent directory, where a temporary file for the rewrite of dir would lie, and where
  // the missing directory would show if a write had created it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(home.root()))
    names.push_back(entry.path().filename().string());
  // A single expected name, so the order of the listing does not matter.
  EXPECT_EQ(names, std::vector<std::string>{"dir"});
}

TEST(WriteFileAtomically, CreatesReplacesAndNeverWritesThroughALink) {
  TempHome home;
  const auto dir = home.root() / "perch";
  fs::create_directories(dir);
  const auto file = dir / "info.json";
  ASSERT_TRUE(write_file_atomically(file, "first", kTemporaryTag));
  // The same call serves for a new file and for an existing one, whose old content is replaced and
  // not appended to.
  ASSERT_TRUE(write_file_atomically(file, "second", kTemporaryTag));
  EXPECT_EQ(read_file(file), "second");

  // A link at the name is replaced by the file; its target is untouched.
  const auto target = home.root() / "elsewhere";
  write_file(target, "keep");
  const auto link = dir / "ready";
  fs::create_symlink(target, link);
  // Writing empty content makes a mistake visible: through the link it would have cut the target
  // from keep to nothing.
  ASSERT_TRUE(write_file_atomically(link, "", kTemporaryTag));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read_file(target), "keep");

  // A directory that is gone: an error, and no temporary file anywhere.
  EXPECT_FALSE(write_file_atomically(home.root() / "missing" / "info.json", "x", kTemporaryTag));
  // Counts what the three successful writes left in the directory; a forgotten temporary file
  // would make it three or more.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2u);  // info.json and ready
}

}  // namespace
}  // namespace kiv
