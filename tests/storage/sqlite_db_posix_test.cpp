// The stores' files where only POSIX can put them: links that the test
// makes at spool.db, .registry and the perch, and permission bits.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "home/home.h"
#include "storage/registry.h"
#include "storage/spool.h"
#include "storage/sqlite_db.h"
#include "support/registry_rows.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::TempHome;

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// and keeps the permission, setuid, setgid and sticky bits. A path that cannot be read gives 0,
// which equals none of the modes expected below, so a missing file fails the check too.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return 0;
  return info.st_mode & 07777;
}

// Another program's database outside the home, which a link points at.
struct Outside {
  explicit Outside(const TempHome& home) : file(home.root() / "outside" / "other.db") {
    fs::create_directories(file.parent_path());
    auto db = test_support::open_db(file);
    // EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(db.execute("CREATE TABLE other (x)"));
  }
  // What SQLite shows of it: its tables and its journal mode.
  std::vector<std::string> tables() const {
    return test_support::column_texts(file, "SELECT name FROM sqlite_master ORDER BY name");
  }
  // A store that opened this file with its own settings would leave it in "wal", which persists in
  // the file; untouched, it stays at SQLite's default, "delete".
  std::vector<std::string> journal_mode() const {
    return test_support::column_texts(file, "PRAGMA journal_mode");
  }
  fs::path file;
};

// Each case plants one link, tries the store through it, and then checks every possible target for
// traces, not only its own. The links are removed after each round so that the cases stay
// independent.
TEST(StoreLinksPosixTest, NoStoreIsOpenedThroughALink) {
  TempHome home("kiv");
  const Murlery murlery = home.kiv_home().murlery();
  const Perch perch = murlery.perch("alice").value();
  fs::create_directories(perch.dir());
  Outside outside(home);
  // Its directory exists, made by Outside, so SQLite could create this file if the link were
  // followed. A refusal is therefore not owed to a missing directory.
  const fs::path nowhere = home.root() / "outside" / "made-by-nobody.db";
  const fs::path outside_dir = home.root() / "elsewhere";
  fs::create_directories(outside_dir);

  struct Case {
    std::string name;
    std::function<void()> plant;
    std::function<bool()> use;  // true when the store answered as usable
  };
  const auto enqueue = [&] { return spool_enqueue(perch, "bob", "hi").has_value(); };
  // Its directory is not created here, because the last case puts a link in that place.
  const auto linked_perch = murlery.perch("linked").value();
  const Case cases[] = {
      {"spool.db to another database",
       [&] { fs::create_symlink(outside.file, perch.spool_file()); }, enqueue},
      {"spool.db to nothing", [&] { fs::create_symlink(nowhere, perch.spool_file()); }, enqueue},
      {".registry to another database",
       [&] { fs::create_symlink(outside.file, murlery.registry_file()); },
       [&] {
         // Either call succeeding counts as use, so the case passes only when both the write and
         // the lookup fail.
         return registry_register(murlery, {"alice", "127.0.0.1:9", 1, "now"}).has_value() ||
                registry_address(murlery, "alice").has_value();
       }},
      {".registry to nothing", [&] { fs::create_symlink(nowhere, murlery.registry_file()); },
       [&] { return registry_address(murlery, "alice").has_value(); }},
      {"a perch that is a link",
       [&] { fs::create_directory_symlink(outside_dir, linked_perch.dir()); },
       [&] { return spool_enqueue(linked_perch, "bob", "hi").has_value(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    EXPECT_FALSE(c.use());
    EXPECT_EQ(outside.tables(), std::vector<std::string>{"other"});
    EXPECT_EQ(outside.journal_mode(), std::vector<std::string>{"delete"});
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_TRUE(fs::is_empty(outside_dir));
    // fs::remove takes away the link and not its target, and a path that is not there is no error,
    // so all three can be removed whichever case ran.
    fs::remove(perch.spool_file());
    fs::remove(murlery.registry_file());
    fs::remove(linked_perch.dir());
  }
}

// The counterpart of the refusals above: a link at the home itself is followed, while links at the
// stores' files and perches inside it are not.
TEST(StoreLinksPosixTest, AHomeReachedThroughALinkStillWorks) {
  TempHome home;
  fs::create_directories(home.root() / "real");
  fs::create_directory_symlink(home.root() / "real", home.root() / "kiv");
  const Home linked(home.root() / "kiv");
  const Perch perch = linked.perch("alice").value();
  ASSERT_TRUE(spool_enqueue(perch, "bob", "hi"));
  // Comparing the result with 1 is false for an error as well. Refuse also requires that the
  // enqueue has already made the perch.
  EXPECT_EQ(spool_pending_count(perch, MissingPerch::Refuse), 1);
  ASSERT_TRUE(registry_register(linked.murlery(), {"alice", "127.0.0.1:9", 1, "now"}));
  EXPECT_EQ(registry_address(linked.murlery(), "alice"), "127.0.0.1:9");
  EXPECT_TRUE(fs::exists(home.root() / "real" / "murlery" / "alice" / "spool.db"));
}

// The umask that most systems ship would leave every message readable by
// every local user.
TEST(StoreModesPosixTest, WhatTheStoresCreateIsPrivateUnderAWideUmask) {
  // Set before the home is built so that it covers everything created from here on. Under 022 the
  // usual requests of 0777 and 0666 give 0755 and 0644, so 0700 and 0600 below can come only from
  // narrower modes.
  const mode_t old_umask = ::umask(022);
  TempHome home("kiv");
  const Murlery murlery = home.kiv_home().murlery();
  const Perch perch = murlery.perch("alice").value();
  ASSERT_TRUE(spool_enqueue(perch, "bob", "hi"));
  // SQLite deletes both side files when the last connection to a WAL database closes, so this
  // handle has to live until the modes have been read. The same holds for the registry below.
  auto spool = open_spool(perch, MissingPerch::Refuse);  // keeps -wal and -shm
  ASSERT_TRUE(registry_register(murlery, {"alice", "127.0.0.1:9", 1, "now"}));
  auto registry = open_registry(murlery);
  ::umask(old_umask);

  for (const auto& dir : {home.home(), murlery.dir(), perch.dir()}) {
    SCOPED_TRACE(dir.string());
    EXPECT_EQ(mode_of(dir), 0700u);
  }
  // += appends to the file name itself, where /= would add a path component: spool.db becomes
  // spool.db-wal.
  for (const auto& file : {perch.spool_file(), fs::path(perch.spool_file()) += "-wal",
                           fs::path(perch.spool_file()) += "-shm", perch.has_messages_file(),
                           murlery.registry_file(), fs::path(murlery.registry_file()) += "-wal"}) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(mode_of(file), 0600u);
  }
}

TEST(StoreModesPosixTest, DirectoriesAndFilesThatExistKeepTheirModes) {
  TempHome home("kiv");
  fs::create_directories(home.murlery() / "alice");
  // The modes chosen here all differ from the 0700 and 0600 that the stores give to what they
  // create, so any tightening would show.
  fs::permissions(home.home(), fs::perms(0755));
  fs::permissions(home.murlery(), fs::perms(0750));
  // SQLite takes a file of zero length for an empty database, so the enqueue builds its table in
  // this one and keeps its mode.
  test_support::write_file(home.murlery() / "alice" / "spool.db", "");
  fs::permissions(home.murlery() / "alice" / "spool.db", fs::perms(0640));
  const Perch perch = home.kiv_home().perch("alice").value();
  ASSERT_TRUE(spool_enqueue(perch, "bob", "hi"));
  EXPECT_EQ(mode_of(home.home()), 0755u);
  EXPECT_EQ(mode_of(home.murlery()), 0750u);
  EXPECT_EQ(mode_of(perch.spool_file()), 0640u);
}

}  // namespace
}  // namespace kiv
