// Where the kiv home lies on Windows when KIV_HOME is not set.
#include "home/home.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "home/fatal_error.h"
#include "support/scoped_wide_env_windows.h"

namespace kiv {
namespace {

using test_support::ScopedWideEnv;

// Gives each test a scratch directory named after the process id, so that two runs at once keep
// apart, and takes KIV_HOME away, which would win over the variables under test.
class HomeResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = std::filesystem::temp_directory_path() /
            ("kiv-win-test-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(base_);
  }
  void TearDown() override {
    // With an error_code a failed clean-up does not throw.
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
  std::filesystem::path base_;
  ScopedWideEnv no_kiv_home_{L"KIV_HOME", std::nullopt};
};

TEST_F(HomeResolutionTest, FromLocalAppData) {
  ScopedWideEnv local(L"LOCALAPPDATA", base_.wstring());
  const Home home = Home::from_process_environment();
  EXPECT_EQ(home.ensure_root(), base_ / "kiv");
  EXPECT_EQ(home.murlery().dir(), base_ / "kiv" / "murlery");
  EXPECT_TRUE(std::filesystem::is_directory(base_ / "kiv" / "murlery"));
}

TEST_F(HomeResolutionTest, FromUserProfileWhenLocalAppDataIsEmpty) {
  // An empty LOCALAPPDATA counts as absent, so resolution moves on to USERPROFILE and adds AppData
  // and Local itself.
  ScopedWideEnv local(L"LOCALAPPDATA", L"");
  ScopedWideEnv profile(L"USERPROFILE", base_.wstring());
  EXPECT_EQ(Home::from_process_environment().ensure_root(), base_ / "AppData" / "Local" / "kiv");
}

TEST_F(HomeResolutionTest, NeitherBaseIsAFatalStop) {
  ScopedWideEnv local(L"LOCALAPPDATA", std::nullopt);
  ScopedWideEnv profile(L"USERPROFILE", std::nullopt);
  try {
    Home::from_process_environment().ensure_root();
    FAIL() << "the home was resolved";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "LOCALAPPDATA or USERPROFILE must be set on Windows: NotPresent");
  }
  // 0xDC00 is a low surrogate without its partner, so the value is there but is not Unicode, and
  // the message shows it escaped instead of saying NotPresent. LOCALAPPDATA is still unset here;
  // were it usable, USERPROFILE would not decide.
  ScopedWideEnv bad_profile(L"USERPROFILE", std::wstring(1, wchar_t(0xDC00)));
  try {
    Home::from_process_environment().ensure_root();
    FAIL() << "the home was resolved";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(),
                 "LOCALAPPDATA or USERPROFILE must be set on Windows: NotUnicode(\"\\u{dc00}\")");
  }
}

}  // namespace
}  // namespace kiv
