// The Windows side of the platform layer, run under Windows or Wine: process
// probes on real child processes, environment values that are not valid
// Unicode, and where the kiv home lies when KIV_HOME is not set.
#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "home/fatal_error.h"
#include "home/home.h"
#include "os/env.h"
#include "os/native_error.h"
#include "os/process.h"
#include "support/child_process.h"

namespace kiv {
namespace {

// Sets (or with nullopt removes) a variable and puts the old value back.
class ScopedWideEnv {
 public:
  // Keeps the pointer, not a copy, because the destructor uses the same name again: pass a literal
  // or something else that outlives the guard.
  ScopedWideEnv(const wchar_t* name, std::optional<std::wstring> value) : name_(name) {
    wchar_t buffer[32768];
    DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    // On success the length leaves out the terminating null. A length of 0 leaves old_ without a
    // value, and the destructor then removes the variable.
    if (length > 0 && length < 32768)
      old_ = std::wstring(buffer, length);
    // A null pointer removes the variable, while a pointer to an empty string sets it to empty.
    // The tests below depend on that difference.
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ~ScopedWideEnv() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// Callers and tests compare errors with std::errc on every platform; a
// Windows or Winsock code that has no such name keeps its own number.
TEST(WindowsPlatformTest, NativeErrorsCompareEqualToTheirPortableNames) {
  struct Case {
    int code;
    std::errc portable;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory},
      {ERROR_PATH_NOT_FOUND, std::errc::no_such_file_or_directory},
      {ERROR_ACCESS_DENIED, std::errc::permission_denied},
      {ERROR_FILE_EXISTS, std::errc::file_exists},
      {WSAECONNREFUSED, std::errc::connection_refused},
      {WSAECONNRESET, std::errc::connection_reset},
      {WSAETIMEDOUT, std::errc::timed_out},
      {WSAEADDRINUSE, std::errc::address_in_use},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(native_error(c.code), c.portable);
  }
  // A code without a portable name must come through with both category and number unchanged, so
  // both are checked.
  const std::error_code unnamed = native_error(ERROR_INVALID_HANDLE);
  EXPECT_EQ(unnamed.category(), std::system_category());
  EXPECT_EQ(unnamed.value(), ERROR_INVALID_HANDLE);

  // The last-error value belongs to the thread and other API calls may overwrite it, so each code
  // is set directly before the function that reads it.
  SetLastError(ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(last_system_error(), std::errc::no_such_file_or_directory);
  WSASetLastError(WSAECONNREFUSED);
  EXPECT_EQ(last_socket_error(), std::errc::connection_refused);
}

TEST(WindowsPlatformTest, ProcessProbesOnRealProcesses) {
  EXPECT_TRUE(process_alive(GetCurrentProcessId()));
  // Pid 0 and a number no process is expected to have must both read as not alive, and ending them
  // must return quietly.
  EXPECT_FALSE(process_alive(0));
  EXPECT_FALSE(process_alive(0xFFFFFFF0u));
  terminate_process(0);  // nothing to end, nothing reported
  terminate_process(0xFFFFFFF0u);

  test_support::ChildProcess child;
  // Checked before the kill: it shows that the probe can see a foreign process, so the later false
  // results mean something.
  EXPECT_TRUE(process_alive(child.pid()));
  terminate_process(child.pid());
  // Ending the process is only a request to the system, so the child itself is waited for to
  // confirm that it was ended by force.
  EXPECT_TRUE(child.wait_for_forced_end());
  EXPECT_FALSE(process_alive(test_support::dead_pid()));
}

TEST(WindowsPlatformTest, EnvironmentTellsAbsentNotUnicodeAndPresentApart) {
  {
    // Each case has its own block, so one guard has put the old value back before the next one
    // saves it.
    ScopedWideEnv unset(L"KIV_TEST_VAR", std::nullopt);
    EXPECT_EQ(read_env("KIV_TEST_VAR").kind, EnvValue::Kind::Absent);
  }
  {
    // Windows reports length 0 for an empty variable as well as for a missing one, so this case
    // fails if the length alone decides.
    ScopedWideEnv empty(L"KIV_TEST_VAR", L"");
    EXPECT_EQ(read_env("KIV_TEST_VAR").kind, EnvValue::Kind::Present);
  }
  {
    ScopedWideEnv text(L"KIV_TEST_VAR", L"caf\u00e9");
    auto value = read_env("KIV_TEST_VAR");
    EXPECT_EQ(value.kind, EnvValue::Kind::Present);
    // One UTF-16 unit, U+00E9, becomes the two UTF-8 bytes C3 A9.
    EXPECT_EQ(value.text, "caf\xc3\xa9");
  }
  {
    // D800 is the first half of a surrogate pair. With no second half after it, the value has no
    // UTF-8 form, and the text is a quoted, escaped rendering instead.
    ScopedWideEnv lone_surrogate(L"KIV_TEST_VAR", std::wstring(L"a") + wchar_t(0xD800));
    auto value = read_env("KIV_TEST_VAR");
    EXPECT_EQ(value.kind, EnvValue::Kind::NotUnicode);
    EXPECT_EQ(value.text, "\"a\\u{d800}\"");
  }
}

class HomeResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // directories.
    base_ = std::filesystem::temp_directory_path() /
            ("kiv-win-test-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(base_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
  std::filesystem::path base_;
  // As a member it is set up before SetUp and undone after TearDown, so KIV_HOME is absent for the
  // whole test and the Windows fallbacks decide.
  ScopedWideEnv no_kiv_home_{L"KIV_HOME", std::nullopt};
};

TEST_F(HomeResolutionTest, FromLocalAppData) {
  ScopedWideEnv local(L"LOCALAPPDATA", base_.wstring());
  const Home home = Home::from_process_environment();
  EXPECT_EQ(home.ensure_root(), base_ / "kiv");
  EXPECT_EQ(home.murlery().dir(), base_ / "kiv" / "murlery");
  // The paths above are not merely computed: by now the directory exists on disk.
  EXPECT_TRUE(std::filesystem::is_directory(base_ / "kiv" / "murlery"));
}

TEST_F(HomeResolutionTest, FromUserProfileWhenLocalAppDataIsEmpty) {
  // An empty LOCALAPPDATA counts as not set, so the path is built from USERPROFILE with
  // AppData\Local added.
  ScopedWideEnv local(L"LOCALAPPDATA", L"");
  ScopedWideEnv profile(L"USERPROFILE", base_.wstring());
  EXPECT_EQ(Home::from_process_environment().ensure_root(), base_ / "AppData" / "Local" / "kiv");
}

TEST_F(HomeResolutionTest, NeitherBaseIsAFatalStop) {
  ScopedWideEnv local(L"LOCALAPPDATA", std::nullopt);
  ScopedWideEnv profile(L"USERPROFILE", std::nullopt);
  try {
    // Both calls stand inside the try, so the test holds whichever of them throws. FAIL is reached
    // only if neither does.
    Home::from_process_environment().ensure_root();
    FAIL() << "the home was resolved";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "LOCALAPPDATA or USERPROFILE must be set on Windows: NotPresent");
  }
  // This second guard on USERPROFILE saves the absent state left by the first. Guards are undone
  // in reverse order, so the value from before the test comes back last.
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
