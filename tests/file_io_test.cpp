/*
 * Checks read_file_bounded on one path where each case first plants something different: a file, a
 * link, a directory, a pipe or nothing. It must give back the whole content of a regular file no
 * longer than the limit, also through a link, and an empty optional for the rest.
 */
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
using test_support::TempHome;
using test_support::write_file;

TEST(FileIoTest, BoundedReadsTakeRegularFilesUpToTheirLimitOnly) {
  TempHome home;
  const fs::path name = home.root() / "file";
  constexpr std::size_t kLimit = 100;
  struct Case {
    const char* name;
    std::function<void()> plant;
    // An empty optional means that nothing was read, which differs from "", the result for an
    // empty file.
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
    // Both calls accept a missing path. remove_all deletes a link and not what it points to, so
    // the target needs its own removal.
    fs::remove_all(name);
    fs::remove(home.root() / "target");
    c.plant();
    EXPECT_EQ(read_file_bounded(name, kLimit), c.read);
  }
}

}  // namespace
}  // namespace kiv
