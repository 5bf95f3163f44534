/*
 * Checks how the home directory is picked from environment variables, how it and the directories
 * below it come into being, and how agent ids turn into paths. The functions under test take no
 * home argument, so a test first sets the variables through its fixture and then calls them.
 * Failures come in two kinds: a home or layout directory that cannot be had throws FatalError,
 * while a bad agent id comes back as an error value.
 */
#include "home/home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "home/fatal_error.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::TempHome;
using test_support::write_file;

// The text of the fatal stop `f` raises, or a marker when it returns.
template <class F>
std::string fatal_text(F&& f) {
  // Only FatalError is turned into text. Another exception type passes through and fails the test.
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
  // The old directory is read in the initializer, before the body changes it. The working
  // directory belongs to the whole process, so use this only while no other thread depends on it.
  explicit ScopedCurrentPath(const fs::path& path) : previous_(fs::current_path()) {
    fs::current_path(path);
  }
  ~ScopedCurrentPath() { fs::current_path(previous_); }

 private:
  // An absolute path, as current_path returns it, so the way back does not depend on where the
  // process stands.
  fs::path previous_;
};

// KIV_HOME points at root/home, which does not exist yet; the two default
// bases are unset so the machine's own values never leak in.
class MurleryTest : public ::testing::Test {
 protected:
  MurleryTest() {
    home_.set_env("LOCALAPPDATA", std::nullopt);
    home_.set_env("USERPROFILE", std::nullopt);
  }
  const fs::path& root() const { return home_.root(); }

  TempHome home_{"home"};
};

TEST_F(MurleryTest, HomeComesFromTheEnvironment) {
  // The byte 0xFF never occurs in UTF-8, so this value is set but cannot be read as text.
  const std::string bad = "x\xFFy";
  struct Case {
    const char* name;
    std::optional<std::string> kiv_home, local_app_data, user_profile;
    fs::path expected;  // below the temporary root
    bool relative = false;
  };
  const std::string r = root().string() + "/";
  // KIV_HOME is used as it is, while the other two get a suffix: LOCALAPPDATA r/l gives r/l/kiv,
  // and USERPROFILE r/u gives r/u/AppData/Local/kiv. An empty KIV_HOME or LOCALAPPDATA counts as
  // absent, but an empty USERPROFILE counts as set and leaves the bare relative suffix.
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
  // Relative homes then land inside the temporary tree. As a local it is destroyed before the
  // fixture, so the process has left the tree by the time home_ is destroyed.
  ScopedCurrentPath in_root(root());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All three variables are set in every round, with nullopt for unset, so no value is left over
    // from the row before.
    home_.set_env("KIV_HOME", c.kiv_home);
    home_.set_env("LOCALAPPDATA", c.local_app_data);
    home_.set_env("USERPROFILE", c.user_profile);
    const fs::path home = home_dir();
    // A relative home stays relative: nothing is made absolute.
    EXPECT_EQ(home.is_relative(), c.relative) << home;
    // Compares which directory the two paths lead to, not their spelling: the relative "rel"
    // matches root/rel. Both must exist, so this also shows that home_dir created the directory.
    EXPECT_TRUE(fs::equivalent(home, root() / c.expected));
    EXPECT_TRUE(fs::is_directory(root() / c.expected));
  }
}

TEST_F(MurleryTest, NoUsableBaseIsAFatalStopForEveryPathOperation) {
  // The fixture has already unset the other two variables, so no source for a home is left.
  home_.set_env("KIV_HOME", std::nullopt);
  const std::string not_present = "LOCALAPPDATA or USERPROFILE must be set on Windows: NotPresent";
  EXPECT_EQ(fatal_text([] { home_dir(); }), not_present);
  EXPECT_EQ(fatal_text([] { default_home_dir(); }), not_present);
  EXPECT_EQ(fatal_text([] { murlery_dir(); }), not_present);
  EXPECT_EQ(fatal_text([] { status_dir(); }), not_present);
  // For a valid id too, the missing home is thrown and not returned as an error value.
  EXPECT_EQ(fatal_text([] { (void)perch_dir("agent"); }), not_present);
  EXPECT_EQ(fatal_text([] { (void)ready_path("agent"); }), not_present);

  home_.set_env("KIV_HOME", "");
  home_.set_env("LOCALAPPDATA", "");
  EXPECT_EQ(fatal_text([] { home_dir(); }), not_present);

  // The message quotes the value in escaped form: the backslash is doubled, the byte 0xE9 appears
  // as \xE9, and the line break and the quotes are escaped as well.
  home_.set_env("USERPROFILE", "C:\\Us\xE9rs\n\"q\"");
  EXPECT_EQ(fatal_text([] { home_dir(); }),
            "LOCALAPPDATA or USERPROFILE must be set on Windows: "
            R"(NotUnicode("C:\\Us\xE9rs\n\"q\""))");
  // None of the failed calls above may leave a directory behind.
  EXPECT_TRUE(fs::is_empty(root()));
}

TEST_F(MurleryTest, DirectoryThatCannotBeCreatedStopsWithItsOwnMessage) {
  // A regular file where a parent directory should be makes creation fail
  // for any user, root included.
  const fs::path file = root() / "file";
  write_file(file, "x");
  struct Case {
    const char* name;
    std::optional<std::string> kiv_home, local_app_data;
    std::string (*call)();
    const char* message;
  };
  // A lambda without captures converts to the plain function pointer that the call column needs.
  const auto home = [] { return home_dir().string(); };
  const Case cases[] = {
      {"KIV_HOME", (file / "h").string(), std::nullopt, home,
       "Failed to create KIV_HOME directory: "},
      {"default home", std::nullopt, (file / "l").string(), home,
       "Failed to create kiv home directory: "},
      // The file counts as a present home; the murlery below it cannot exist.
      {"murlery", file.string(), std::nullopt, [] { return murlery_dir().string(); },
       "Failed to create murlery directory: "},
      {"status", file.string(), std::nullopt, [] { return status_dir().string(); },
       "Failed to create status directory: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home_.set_env("KIV_HOME", c.kiv_home);
    home_.set_env("LOCALAPPDATA", c.local_app_data);
    const std::string text = fatal_text(c.call);
    // Only the start and the end are compared. Error 20 is ENOTDIR on Linux, the result of
    // creating a directory below a regular file.
    EXPECT_TRUE(text.starts_with(c.message)) << text;
    EXPECT_TRUE(text.ends_with("(os error 20)")) << text;
  }
}

TEST_F(MurleryTest, LayoutDirectoriesAreCreatedOnDemandAndAgain) {
  EXPECT_EQ(murlery_dir(), home_.home() / "murlery");
  EXPECT_EQ(status_dir(), home_.home() / "status");
  EXPECT_TRUE(fs::is_directory(home_.home() / "murlery"));
  EXPECT_TRUE(fs::is_directory(home_.home() / "status"));

  // With murlery gone, asking for a perch path must bring it back. The perch directory itself is
  // only named, not created.
  fs::remove_all(home_.home() / "murlery");
  const auto perch = perch_dir("agent-1");
  ASSERT_TRUE(perch.has_value());
  EXPECT_EQ(*perch, home_.home() / "murlery" / "agent-1");
  EXPECT_EQ(ready_path("agent-1").value(), *perch / "ready");
  EXPECT_TRUE(fs::is_directory(home_.home() / "murlery"));
  EXPECT_FALSE(fs::exists(*perch));
}

// Mere existence is enough for murlery_dir: it returns the path without a fatal stop and leaves
// the file as it was.
TEST_F(MurleryTest, FileStandingWhereMurleryShouldBeCountsAsPresent) {
  write_file(home_.home() / "murlery", "not a directory");
  EXPECT_EQ(murlery_dir(), home_.home() / "murlery");
  EXPECT_TRUE(fs::is_regular_file(home_.home() / "murlery"));
}

TEST_F(MurleryTest, RejectedIdsAreErrorValuesAndCreateNothing) {
  // Refused are the empty id, the two dot names and ids with a slash, backslash or colon in
  // whatever position.
  for (const char* id : {"", ".", "..", "a/b", "a\\b", ":", "c:x", "/", "agent/"}) {
    SCOPED_TRACE(id);
    const auto perch = perch_dir(id);
    ASSERT_FALSE(perch.has_value());
    EXPECT_EQ(perch.error().id, id);
    EXPECT_EQ(perch.error().message(), std::string("invalid agent id: \"") + id + "\"");
    EXPECT_FALSE(ready_path(id).has_value());
  }
  // The home is still absent, so ids are checked before a directory is created.
  EXPECT_FALSE(fs::exists(home_.home()));
  // Dots are refused only as the whole names "." and "..": three dots, a leading dot and an inner
  // dot are fine, as are spaces and UTF-8 letters.
  for (const char* id : {"...", ".hidden", "a.b", "agent 1", "\xC3\xA9"}) {
    EXPECT_TRUE(is_valid_agent_id(id)) << id;
  }
}

TEST_F(MurleryTest, ConcurrentCallersAllSucceedOnAFreshHome) {
  // Two levels are missing besides murlery, so the threads can collide at several steps of the
  // creation.
  home_.set_env("KIV_HOME", (root() / "fresh" / "deep").string());
  std::vector<std::thread> threads;
  // One int per thread, sized before the threads start so that the references stay valid. A
  // vector<bool> would pack the flags into shared bytes, and the writes would race.
  std::vector<int> done(8, 0);
  for (int& d : done) {
    threads.emplace_back([&d] {
      // An exception that leaves a thread function ends the process. Caught here, it leaves the
      // flag at 0, and the count below shows it.
      try {
        murlery_dir();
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

}  // namespace
}  // namespace kiv
