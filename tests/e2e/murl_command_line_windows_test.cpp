// The executables as Windows starts them: a UTF-16 command line, which they
// must take as Unicode whatever the ANSI code page, and options that are
// "-x" and "--name" only. (What they print, line ends included, is checked
// byte for byte by the end-to-end tests, which run here too.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/loopback_listener.h"
#include "support/ops_fixture.h"
#include "support/registry_rows.h"
#include "support/run_process.h"
#include "support/run_process_windows.h"
#include "support/temp_home.h"
#include "wire/frame.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test_support::RunOptions;
using test_support::RunResult;

class WindowsCommandLineTest : public ::testing::Test {
 protected:
  // Runs murl on this home (argv as UTF-8, passed on as UTF-16).
  RunResult murl(std::vector<std::string> args) const {
    args.insert(args.begin(), MURL_EXE);
    return test_support::run_process(args, options());
  }
  RunOptions options() const { return {.env = home_.child_env()}; }

  std::vector<std::string> queued(const std::string& id) const {
    return test_support::column_texts(home_.murlery() / id / "spool.db",
                                      "SELECT from_id || '|' || body FROM messages ORDER BY id");
  }

  test_support::TempHome home_{"kiv"};
};

TEST_F(WindowsCommandLineTest, MurlTakesItsArgumentsAsUnicode) {
  fs::create_directories(home_.murlery() / "p");
  const auto sent =
      murl({"send", "--json", "--from", "b\xC3\xB6", "p", "h\xC3\xA9llo", "w\xC3\xB6rld"});
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_EQ(sent.out, "{\"target\":\"p\",\"status\":\"queued\",\"queued\":true}\n");
  EXPECT_EQ(queued("p"), std::vector<std::string>{"b\xC3\xB6|h\xC3\xA9llo w\xC3\xB6rld"});

  // U+00A0 and U+3000 are white space, so this is an empty message; in the
  // ANSI code page they would have been bytes that are not.
  const auto blank = murl({"send", "--json", "p", "\xC2\xA0\xE3\x80\x80"});
  EXPECT_EQ(blank.out, "{\"target\":\"p\",\"status\":\"empty_message\",\"queued\":false}\n");
  EXPECT_EQ(blank.err, "murl: the message is empty\n");
  EXPECT_EQ(queued("p").size(), 1u);
}

TEST_F(WindowsCommandLineTest, MurlSendsUnicodeOnTheWireAsUtf8) {
  test_support::LoopbackListener listener;
  listener.serve();
  test_support::make_perch(home_.murlery(), "online", true,
                           test_support::info_record("listener", test_support::own_pid()));
  test_support::add_agent(home_.murlery(), "online", listener.address(),
                          std::int64_t{test_support::own_pid()});
  const auto sent = murl({"send", "--json", "online", "gr\xC3\xBC\xC3\x9F"});
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_EQ(sent.out, "{\"target\":\"online\",\"status\":\"sent\",\"queued\":false}\n");
  EXPECT_EQ(listener.finish().bytes, build_frame("", "gr\xC3\xBC\xC3\x9F"));
}

TEST_F(WindowsCommandLineTest, ArgumentsThatAreNotUnicodeAreRefused) {
  const std::wstring murl_exe = fs::path(MURL_EXE).make_preferred().wstring();
  fs::create_directories(home_.murlery() / "p");
  const auto refused = test_support::run_command_line(
      murl_exe, L"murl send p \"a" + std::wstring(1, wchar_t(0xD800)) + L"\"", options());
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "murl: argument 3 is not valid Unicode: \"a\\u{d800}\"\n");
  EXPECT_FALSE(fs::exists(home_.murlery() / "p" / "spool.db"));

  const std::wstring suite_exe = fs::path(RESULT_VARIANTS_EXE).make_preferred().wstring();
  const auto suite = test_support::run_command_line(
      suite_exe, L"result_variants --list " + std::wstring(1, wchar_t(0xDC00)), options());
  EXPECT_EQ(suite.exit_code, 101);
  EXPECT_EQ(suite.out, "");
  EXPECT_EQ(suite.err, "error: argument 2 is not valid Unicode: \"\\u{dc00}\"\n");
}

TEST_F(WindowsCommandLineTest, AWordWithASlashIsAnArgumentNotAnOption) {
  // "/x" is a target like any other, which the id rule turns away.
  const auto sent = murl({"send", "--json", "/x", "hello"});
  EXPECT_EQ(sent.out, "{\"target\":\"/x\",\"status\":\"no_perch\",\"queued\":false}\n");
  EXPECT_EQ(sent.err, "murl: no agent named /x (not a valid agent id)\n");
  const auto listed = murl({"list", "/online"});
  EXPECT_EQ(listed.exit_code, 2);
  EXPECT_NE(listed.err.find("/online"), std::string::npos) << listed.err;
}

}  // namespace
}  // namespace kiv
