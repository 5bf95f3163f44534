// End-to-end tests of the junit report: the document the fixture writes is
// checked by a real XML parser (xmllint), which must accept it and answer
// for its counts, names and texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness_fixture_run.h"

namespace {

using namespace harness_test;
namespace fs = std::filesystem;

// Checks the junit report by saving the fixture's output to a temporary file and asking xmllint
// about it. The program is looked for along PATH, and the tests that need it are skipped when it
// is not found. A test first keeps a document, then has it parsed or queried with XPath, so keep()
// must come before xmllint() and query(). The listing test stands outside the fixture class
// because plain names need no XML parser.
std::optional<std::string> find_xmllint() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    // Without a colon, find() gives npos and substr() takes all that is left. An empty entry
    // between two colons yields the bare relative path "xmllint", which is looked up in the
    // current directory.
    const fs::path candidate = fs::path(dirs.substr(0, colon)) / "xmllint";
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
    dirs = colon == std::string_view::npos ? "" : dirs.substr(colon + 1);
  }
  return std::nullopt;
}

// A report written to a file of its own, for xmllint to read.
class HarnessJunitFormat : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, so the methods below can dereference xmllint_
  // without a check. The process id and the test's name keep test processes that run at the same
  // time from sharing a file.
  void SetUp() override {
    xmllint_ = find_xmllint();
    if (!xmllint_)
      GTEST_SKIP() << "xmllint (Debian package libxml2-utils) is not installed";
    file_ = fs::temp_directory_path() /
            ("harness_junit_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml");
  }
  // TearDown runs after a skip as well, while file_ is still empty. fs::remove() returns false for
  // a path that does not exist and does not throw.
  void TearDown() override { fs::remove(file_); }

  // The temporary stream is closed at the end of the statement, so the text is on disk before
  // xmllint reads it. A second call replaces the first document.
  void keep(const std::string& document) { std::ofstream(file_, std::ios::binary) << document; }

  RunResult xmllint(std::vector<std::string> args) {
    args.insert(args.begin(), *xmllint_);
    args.push_back(file_.string());
    return kiv::test_support::run_process(args);
  }

  // The value of an XPath expression over the kept document.
  std::string query(const std::string& expression) {
    RunResult result = xmllint({"--xpath", expression});
    EXPECT_EQ(result.exit_code, 0) << expression << "\n" << result.err;
    // Only one line break is removed, the one xmllint prints after the value. A text that itself
    // ends in a line break therefore keeps its own.
    std::string value = result.out;
    if (value.ends_with('\n'))
      value.pop_back();
    return value;
  }

  std::optional<std::string> xmllint_;
  fs::path file_;
};

TEST_F(HarnessJunitFormat, DocumentParsesAndItsCountsMatchTheRun) {
  RunResult result = run_unstable({"--format", "junit", "--test-threads", "1", "--exact", "passes",
                                   "check_eq_fails", "ignored_with_message", "should_panic_returns",
                                   "prints_and_passes"});
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_EQ(result.err, "");
  keep(result.out);
  // The whole of standard output is the one document.
  RunResult lint = xmllint({"--noout"});
  ASSERT_EQ(lint.exit_code, 0) << lint.err << result.out;

  const std::string suite = "/testsuites/testsuite";
  EXPECT_EQ(query("count(/testsuites/testsuite)"), "1");
  EXPECT_EQ(query("string(" + suite + "/@tests)"), "5");
  EXPECT_EQ(query("string(" + suite + "/@failures)"), "2");
  EXPECT_EQ(query("string(" + suite + "/@errors)"), "0");
  EXPECT_EQ(query("string(" + suite + "/@skipped)"), "1");
  EXPECT_EQ(query("count(" + suite + "/testcase)"), "5");
  EXPECT_EQ(query("count(" + suite + "/testcase[failure])"), "2");
  EXPECT_EQ(query("string(" + suite + "/testcase[skipped]/@name)"), "ignored_with_message");
  EXPECT_EQ(query("string(//skipped/@message)"), "needs a network");
  EXPECT_EQ(query("count(" + suite + "/system-out) + count(" + suite + "/system-err)"), "2");
  // Every case has its time and its kind as the class.
  EXPECT_EQ(query("count(//testcase[number(@time) >= 0])"), "5");
  EXPECT_EQ(query("count(//testcase[@classname='integration'])"), "5");

  // A failure holds the failure text, its first line as the message, and
  // the case's captured output; a passing case's output stays back.
  const std::string failed = "//testcase[@name='check_eq_fails']";
  EXPECT_EQ(query("string(" + failed + "/failure/@message)"), "assertion `left == right` failed");
  EXPECT_EQ(query("string(" + failed + "/failure)"),
            "assertion `left == right` failed\n  left: 1\n right: 2");
  EXPECT_NE(query("string(" + failed + "/system-out)").find("panicked at"), std::string::npos);
  EXPECT_EQ(query("string(//testcase[@name='should_panic_returns']/failure)"),
            "test did not panic as expected");
  EXPECT_EQ(query("count(//testcase[@name='prints_and_passes']/*)"), "0");
}

TEST_F(HarnessJunitFormat, NamesAndTextsAreEscaped) {
  RunResult result = run_unstable({"--format", "junit", "--exact", "hostile_<&>\"'"});
  keep(result.out);
  RunResult lint = xmllint({"--noout"});
  ASSERT_EQ(lint.exit_code, 0) << lint.err << result.out;
  EXPECT_EQ(query("string(//testcase/@name)"), "hostile_<&>\"'");
  // What XML cannot hold becomes U+FFFD; the carriage return survives.
  const std::string expected =
      "markup <a href=\"x\">&amp;</a> 'quoted' bell\xEF\xBF\xBD esc\xEF\xBF\xBD[0m cr\r\n"
      "bad \xEF\xBF\xBD\xEF\xBF\xBD end";
  // XML 1.0 has no way to write the bell and escape characters, unlike JSON. An XML parser also
  // turns a literal CR LF into LF, so the carriage return can only come back if it was written as
  // a character reference.
  EXPECT_EQ(query("string(//failure)"), expected);
  // The first line is cut at the line feed, so the expected message still ends in the carriage
  // return.
  EXPECT_EQ(query("string(//failure/@message)"), expected.substr(0, expected.find('\n')));
  EXPECT_TRUE(query("string(//testcase/system-out)").starts_with(expected + "\n"));
}

TEST_F(HarnessJunitFormat, TimedOutAndShownOutputCases) {
  RunOptions limits;
  // With both limits at zero even a case that passes at once is over its time. run_fixture() only
  // fills in variables that are absent, so this value reaches the child.
  limits.env["RUST_TEST_TIME_INTEGRATION"] = "0,0";
  RunResult timed = run_unstable(
      {"--format", "junit", "--ensure-time", "--show-output", "--exact", "prints_and_passes"},
      limits);
  keep(timed.out);
  ASSERT_EQ(xmllint({"--noout"}).exit_code, 0) << timed.out;
  EXPECT_EQ(query("string(//testsuite/@failures)"), "1");
  EXPECT_EQ(query("string(//failure/@type)"), "timeout");
  EXPECT_EQ(query("string(//failure/@message)"), "time limit exceeded");

  RunResult shown =
      run_unstable({"--format", "junit", "--show-output", "--exact", "prints_and_passes"});
  keep(shown.out);
  EXPECT_EQ(query("string(//testcase/system-out)"), "hello from a passing case\n");
  EXPECT_EQ(shown.exit_code, 0);
}

TEST(HarnessJunitListing, ListsThePlainNames) {
  RunResult result = run_unstable({"--format", "junit", "--list", "--exact", "passes"});
  EXPECT_EQ(result.out, "passes: test\n");
  EXPECT_EQ(result.exit_code, 0);
}

}  // namespace
