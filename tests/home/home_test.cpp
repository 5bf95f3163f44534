#include "home/home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "home/fatal_error.h"
#include "support/temp_home.h"
#include "support/windows_gaps.h"

namespace kiv {
namespace {

namespace windows_gaps = test_support::windows_gaps;

namespace fs = std::filesystem;
using test_support::EnvTable;
using test_support::ScopedEnv;
using test_support::table_lookup;
using test_support::TempHome;
using test_support::write_file;

// The text of the fatal stop `f` raises, or a marker when it returns.
template <class F>
std::string fatal_text(F&& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "<returned>";
}

// Relative homes resolve against the working directory; this moves it into
// the temporary tree for one test and back.
class ScopedCurrentPath {
 public:
  explicit ScopedCurrentPath(const fs::path& path) : previous_(fs::current_path()) {
    fs::current_path(path);
  }
  ~ScopedCurrentPath() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// A temporary root; homes are named from environment tables, so the
// machine's own variables never leak in.
class HomeTest : public ::testing::Test {
 protected:
  const fs::path& root() const { return home_.root(); }
  // The home at root/home, as KIV_HOME names it; not created yet.
  Home home() const { return home_.kiv_home(); }

  TempHome home_{"home"};
};

Home from(EnvTable table) {
  return Home::from_environment(table_lookup(std::move(table)));
}

TEST_F(HomeTest, HomeComesFromTheEnvironment) {
  const std::string bad = "x\xFFy";
  struct Case {
    const char* name;
    std::optional<std::string> kiv_home, local_app_data, user_profile;
    fs::path expected;  // below the temporary root
    bool relative = false;
  };
  const std::string r = root().string() + "/";
  const Case cases[] = {
      {"KIV_HOME verbatim", r + "h", std::nullopt, std::nullopt, "h"},
      {"KIV_HOME levels missing", r + "a/b/c", r + "l", std::nullopt, "a/b/c"},
      {"KIV_HOME wins over LOCALAPPDATA", r + "h", r + "l", r + "u", "h"},
      {"empty KIV_HOME is absent", "", r + "l", std::nullopt, "l/kiv"},
      {"KIV_HOME not Unicode is absent", bad, r + "l", std::nullopt, "l/kiv"},
      {"LOCALAPPDATA", std::nullopt, r + "l", r + "u", "l/kiv"},
      {"empty LOCALAPPDATA", std::nullopt, "", r + "u", "u/AppData/Local/kiv"},
      {"LOCALAPPDATA not Unicode", std::nullopt, bad, r + "u", "u/AppData/Local/kiv"},
      {"relative KIV_HOME", "rel", std::nullopt, std::nullopt, "rel", true},
      {"empty USERPROFILE", std::nullopt, std::nullopt, "", "AppData/Local/kiv", true},
  };
  ScopedCurrentPath in_root(root());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = from({{"KIV_HOME", c.kiv_home},
                                {"LOCALAPPDATA", c.local_app_data},
                                {"USERPROFILE", c.user_profile}})
                              .ensure_root();
    // A relative home stays relative: nothing is made absolute.
    EXPECT_EQ(home.is_relative(), c.relative) << home;
    EXPECT_TRUE(fs::equivalent(home, root() / c.expected));
    EXPECT_TRUE(fs::is_directory(root() / c.expected));
  }
}

// Where the Windows variables name nothing, a POSIX home follows the XDG
// convention; only absolute values count.
TEST_F(HomeTest, WithoutWindowsVariablesTheHomeIsTheXdgDataDirectory) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kPosixHomeRule);
  const std::string bad = "/x\xFFy";
  struct Case {
    const char* name;
    std::optional<std::string> kiv_home, xdg_data_home, home;
    fs::path expected;  // below the temporary root
  };
  const std::string r = root().string() + "/";
  const Case cases[] = {
      {"XDG_DATA_HOME", std::nullopt, r + "data", r + "user", "data/kiv"},
      {"empty KIV_HOME falls through", "", r + "data", r + "user", "data/kiv"},
      {"HOME without XDG_DATA_HOME", std::nullopt, std::nullopt, r + "user",
       "user/.local/share/kiv"},
      {"empty XDG_DATA_HOME is unset", std::nullopt, "", r + "user", "user/.local/share/kiv"},
      {"relative XDG_DATA_HOME is ignored", std::nullopt, "data", r + "user",
       "user/.local/share/kiv"},
      {"XDG_DATA_HOME not Unicode is ignored", std::nullopt, bad, r + "user",
       "user/.local/share/kiv"},
  };
  ScopedCurrentPath in_root(root());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home =
        from({{"KIV_HOME", c.kiv_home}, {"XDG_DATA_HOME", c.xdg_data_home}, {"HOME", c.home}})
            .ensure_root();
    EXPECT_EQ(home, root() / c.expected);
    EXPECT_TRUE(fs::is_directory(root() / c.expected));
  }
  // The Windows variables keep their precedence over the XDG ones.
  EXPECT_EQ(from({{"USERPROFILE", r + "u"}, {"XDG_DATA_HOME", r + "data"}}).root(),
            root() / "u/AppData/Local/kiv");
  EXPECT_EQ(from({{"LOCALAPPDATA", r + "l"}, {"HOME", r + "user"}}).root(), root() / "l/kiv");
}

TEST_F(HomeTest, NoUsableBaseIsAFatalStopAtEveryUseOfTheHome) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kPosixHomeRule);
  const std::string not_present = "KIV_HOME, XDG_DATA_HOME or HOME must be set: NotPresent";
  const Home unnamed = from({});
  EXPECT_EQ(fatal_text([&] { unnamed.root(); }), not_present);
  EXPECT_EQ(fatal_text([&] { unnamed.ensure_root(); }), not_present);
  EXPECT_EQ(fatal_text([&] { unnamed.murlery(); }), not_present);
  EXPECT_EQ(fatal_text([&] { unnamed.status_dir(); }), not_present);
  EXPECT_EQ(fatal_text([&] { (void)unnamed.perch("agent"); }), not_present);
  // An id that names no perch needs no home, so it answers without one.
  EXPECT_FALSE(unnamed.perch(".."));

  // Empty and relative values count as unset; a HOME that is not Unicode is
  // named as such.
  EXPECT_EQ(fatal_text([] {
              from({{"KIV_HOME", ""}, {"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", ""}, {"HOME", ""}})
                  .ensure_root();
            }),
            not_present);
  EXPECT_EQ(fatal_text([] {
              from({{"XDG_DATA_HOME", "rel"}, {"HOME", "rel"}}).root();
            }),
            not_present);
  EXPECT_EQ(fatal_text([] {
              from({{"HOME", "/h\xFF"}}).root();
            }),
            "KIV_HOME, XDG_DATA_HOME or HOME must be set: NotUnicode(\"/h\\xFF\")");

  // A USERPROFILE that is there but not Unicode stops as on Windows, before
  // the XDG variables are looked at. The environment's own reading of it:
  const auto not_unicode = [](const char* name) -> EnvValue {
    if (std::string_view(name) == "USERPROFILE")
      return {EnvValue::Kind::NotUnicode, debug_quoted("C:\\Us\xE9rs\n\"q\"")};
    return {};
  };
  EXPECT_EQ(fatal_text([&] { Home::from_environment(not_unicode).ensure_root(); }),
            "LOCALAPPDATA or USERPROFILE must be set on Windows: "
            R"(NotUnicode("C:\\Us\xE9rs\n\"q\""))");
  EXPECT_TRUE(fs::is_empty(root()));
}

TEST_F(HomeTest, DirectoryThatCannotBeCreatedStopsWithItsOwnMessage) {
  // A regular file where a parent directory should be makes creation fail
  // for any user, root included.
  const fs::path file = root() / "file";
  write_file(file, "x");
  struct Case {
    const char* name;
    std::optional<std::string> kiv_home, local_app_data;
    void (*call)(const Home&);
    const char* message;
    fs::path dir;  // the directory the cause names
  };
  const auto root = [](const Home& h) { h.ensure_root(); };
  const Case cases[] = {
      {"KIV_HOME", (file / "h").string(), std::nullopt, root,
       "Failed to create KIV_HOME directory: ", file / "h"},
      {"default home", std::nullopt, (file / "l").string(), root,
       "Failed to create kiv home directory: ", file / "l" / "kiv"},
      // The file counts as a present home; the murlery below it cannot exist.
      {"murlery", file.string(), std::nullopt, [](const Home& h) { h.murlery(); },
       "Failed to create murlery directory: ", file / "murlery"},
      {"status", file.string(), std::nullopt, [](const Home& h) { h.status_dir(); },
       "Failed to create status directory: ", file / "status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Home home = from({{"KIV_HOME", c.kiv_home}, {"LOCALAPPDATA", c.local_app_data}});
    const std::string text = fatal_text([&] { c.call(home); });
    // The cause names the directory that could not be made.
    EXPECT_TRUE(text.starts_with(c.message + c.dir.string() + ": Not a directory")) << text;
    EXPECT_TRUE(text.ends_with("(os error 20)")) << text;
  }
}

TEST_F(HomeTest, LayoutDirectoriesAreCreatedOnDemandAndAgain) {
  EXPECT_EQ(home().murlery().dir(), home_.home() / "murlery");
  EXPECT_EQ(home().status_dir(), home_.home() / "status");
  EXPECT_TRUE(fs::is_directory(home_.home() / "murlery"));
  EXPECT_TRUE(fs::is_directory(home_.home() / "status"));

  fs::remove_all(home_.home() / "murlery");
  const auto perch = home().perch("agent-1");
  ASSERT_TRUE(perch.has_value());
  EXPECT_EQ(perch->dir(), home_.home() / "murlery" / "agent-1");
  EXPECT_EQ(perch->ready_file(), perch->dir() / "ready");
  EXPECT_EQ(perch->murlery().dir(), home_.home() / "murlery");
  EXPECT_TRUE(fs::is_directory(home_.home() / "murlery"));
  EXPECT_FALSE(fs::exists(perch->dir()));
}

TEST_F(HomeTest, PathGettersNameDirectoriesWithoutMakingThem) {
  EXPECT_EQ(home().murlery_path(), home_.home() / "murlery");
  EXPECT_EQ(home().status_path(), home_.home() / "status");
  EXPECT_FALSE(fs::exists(home_.home()));
}

TEST_F(HomeTest, EveryNameOfTheTree) {
  const Murlery murlery(home_.home() / "murlery");
  EXPECT_EQ(murlery.registry_file(), murlery.dir() / ".registry");
  EXPECT_EQ(murlery.session_cache_file(), murlery.dir() / ".session-cache");
  const Perch perch = murlery.perch("a").value();
  EXPECT_EQ(perch.dir(), murlery.dir() / "a");
  const std::pair<fs::path, const char*> files[] = {
      {perch.ready_file(), "ready"},
      {perch.idle_ready_file(), ".idle-ready"},
      {perch.has_messages_file(), ".has-messages"},
      {perch.poison_file(), "poison"},
      {perch.info_file(), "info.json"},
      {perch.spool_file(), "spool.db"},
      {perch.inbox_dir(), "inbox"},
  };
  for (const auto& [path, name] : files)
    EXPECT_EQ(path, perch.dir() / name);
  EXPECT_EQ(home().layout_path("tessels/tracked"), home_.home() / "tessels" / "tracked");
  EXPECT_TRUE(is_wrapper_pid_file_name(".tessel-wrapper-7.pid"));
  for (const char* name : {".tessel-wrapper-.pi", "other.pid", "tessel-wrapper-7.pid"})
    EXPECT_FALSE(is_wrapper_pid_file_name(name)) << name;
}

TEST_F(HomeTest, FileStandingWhereMurleryShouldBeCountsAsPresent) {
  write_file(home_.home() / "murlery", "not a directory");
  EXPECT_EQ(home().murlery().dir(), home_.home() / "murlery");
  EXPECT_TRUE(fs::is_regular_file(home_.home() / "murlery"));
}

TEST_F(HomeTest, RejectedIdsAreErrorValuesAndCreateNothing) {
  for (const char* id : {"", ".", "..", "a/b", "a\\b", ":", "c:x", "/", "agent/"}) {
    SCOPED_TRACE(id);
    const auto perch = home().perch(id);
    ASSERT_FALSE(perch.has_value());
    EXPECT_EQ(perch.error().id, id);
    EXPECT_EQ(perch.error().message(), std::string("invalid agent id: \"") + id + "\"");
    EXPECT_FALSE(Murlery(home_.home()).perch(id).has_value());
  }
  EXPECT_FALSE(fs::exists(home_.home()));
  for (const char* id : {"...", ".hidden", "a.b", "agent 1", "\xC3\xA9"}) {
    EXPECT_TRUE(is_valid_agent_id(id)) << id;
  }
}

TEST_F(HomeTest, ConcurrentCallersAllSucceedOnAFreshHome) {
  const Home fresh(root() / "fresh" / "deep");
  std::vector<std::thread> threads;
  std::vector<int> done(8, 0);
  for (int& d : done) {
    threads.emplace_back([&d, &fresh] {
      try {
        fresh.murlery();
        d = 1;
      } catch (const FatalError&) {
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(std::count(done.begin(), done.end(), 1), 8);
  EXPECT_TRUE(fs::is_directory(root() / "fresh" / "deep" / "murlery"));
}

// The one place the operations' wrappers meet the process environment.
TEST(EnvTest, TheProcessEnvironmentNamesTheHomeAtEachResolution) {
  ScopedEnv home("KIV_HOME", "/first/home");
  EXPECT_EQ(Home::from_process_environment().root(), "/first/home");
  ScopedEnv moved("KIV_HOME", "/second/home");
  EXPECT_EQ(Home::from_process_environment().root(), "/second/home");
}

}  // namespace
}  // namespace kiv
