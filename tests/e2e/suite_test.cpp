// End-to-end tests of the result_variants executable as it ships: run as a
// child process on a temporary kiv home, checked by what it prints and how
// it exits.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/temp_home.h"
#include "support/windows_gaps.h"

namespace {

namespace windows_gaps = kiv::test_support::windows_gaps;

using kiv::test_support::RunOptions;
using kiv::test_support::RunResult;
using kiv::test_support::TempHome;

const std::string kSuite = RESULT_VARIANTS_EXE;

// The names stand in ascending byte order. The expected listing is built by walking this array,
// and entry i is matched with lines[i] in the discovery test. A new case needs its place here, a
// source line in that array, and new totals wherever the tests count on 13.
const std::vector<std::string> kCaseNames = {
    "test_doctor_outcome_serializes",    "test_doctor_result_has_checks",
    "test_doctor_result_valid_statuses", "test_list_outcome_serializes",
    "test_list_result_online_only",      "test_list_result_returns_outcome",
    "test_ring_outcome_serializes",      "test_send_outcome_serializes",
    "test_send_result_empty_body",       "test_send_result_no_perch",
    "test_stop_outcome_serializes",      "test_stop_result_no_args",
    "test_whoami_outcome_serializes",
};

// Runs the suite on the home of `home` with the harness variables of the
// caller's environment removed.
RunResult run_suite(const TempHome& home, std::vector<std::string> args, RunOptions options = {}) {
  args.insert(args.begin(), kSuite);
  // try_emplace adds a variable only when options.env has no entry for it, so what a test asks for
  // wins. The test without a home depends on this: its entries without a value must not be
  // overwritten from child_env.
  for (const auto& [name, value] : home.child_env())
    options.env.try_emplace(name, value);
  for (const char* name :
       {"RUST_TEST_THREADS", "RUST_TEST_NOCAPTURE", "RUST_BACKTRACE", "RUSTC_BOOTSTRAP"}) {
    // An empty optional stands for a variable to be removed. Here too a test's own entry stays,
    // such as the RUSTC_BOOTSTRAP=1 of the discovery test or the RUST_TEST_THREADS=1 of the filter
    // test.
    options.env.try_emplace(name, std::nullopt);
  }
  return kiv::test_support::run_process(args, options);
}

// Stops just before the duration, which differs from run to run. For example, ("ok", 2, 0, 11)
// ends in "2 passed; 0 failed; 0 ignored; 0 measured; 11 filtered out; finished in ".
std::string summary_prefix(const std::string& word, int passed, int failed, int filtered_out) {
  return "test result: " + word + ". " + std::to_string(passed) + " passed; " +
         std::to_string(failed) + " failed; 0 ignored; 0 measured; " +
         std::to_string(filtered_out) + " filtered out; finished in ";
}

TEST(SuiteTest, FullRunOnAFreshHomePasses) {
  TempHome home("kiv");
  auto result = run_suite(home, {});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test:
  // nothing may be printed before the count.
  EXPECT_EQ(result.out.rfind("\nrunning 13 tests\n", 0), 0u) << result.out;
  for (const auto& name : kCaseNames) {
    EXPECT_NE(result.out.find("test " + name + " ... ok\n"), std::string::npos) << name;
  }
  EXPECT_NE(result.out.find(summary_prefix("ok", 13, 0, 0)), std::string::npos) << result.out;
  // The empty-body case removes the perch it made.
  EXPECT_FALSE(std::filesystem::exists(home.murlery() / "test-empty-body-perch"));
}

TEST(SuiteTest, ListingShowsTheTableInByteOrder) {
  TempHome home("kiv");
  std::string lines;
  for (const auto& name : kCaseNames)
    lines += name + ": test\n";

  auto pretty = run_suite(home, {"--list"});
  EXPECT_EQ(pretty.exit_code, 0);
  EXPECT_EQ(pretty.out, lines + "\n13 tests, 0 benchmarks\n");

  auto terse = run_suite(home, {"--list", "-q"});
  EXPECT_EQ(terse.exit_code, 0);
  EXPECT_EQ(terse.out, lines);
  // Listing runs nothing, so it creates no home.
  EXPECT_FALSE(std::filesystem::exists(home.home()));
}

// lines runs parallel to kCaseNames and must have as many entries, since the loop uses one index
// for both. The numbers must equal those the program reports.
TEST(SuiteTest, DiscoveryShowsEveryDescriptorField) {
  // Source lines of the cases, in table order.
  const unsigned lines[] = {79, 143, 153, 49, 131, 122, 24, 10, 109, 99, 67, 165, 37};
  TempHome home("kiv");
  // The JSON format needs both -Z unstable-options and RUSTC_BOOTSTRAP=1 in the environment; with
  // either missing the command line is refused.
  auto result = run_suite(home, {"-Z", "unstable-options", "--list", "--format", "json"},
                          {.env = {{"RUSTC_BOOTSTRAP", "1"}}});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::istringstream stream(result.out);
  std::vector<nlohmann::json> events;
  for (std::string line; std::getline(stream, line);)
    events.push_back(nlohmann::json::parse(line));
  // The two extra events are the opening suite event and the closing completed one. The check is
  // an ASSERT because the loop below reads events[i + 1] for each name.
  ASSERT_EQ(events.size(), kCaseNames.size() + 2);
  EXPECT_EQ(events.front(), nlohmann::json({{"type", "suite"}, {"event", "discovery"}}));
  for (std::size_t i = 0; i < kCaseNames.size(); ++i) {
    const auto& e = events[i + 1];
    EXPECT_EQ(e["event"], "discovered");
    EXPECT_EQ(e["name"], kCaseNames[i]);
    EXPECT_EQ(e["ignore"], false);
    EXPECT_EQ(e["source_path"], "tests\\result_variants");
    EXPECT_EQ(e["start_line"], lines[i]) << kCaseNames[i];
    EXPECT_EQ(e["end_line"], lines[i]);
    EXPECT_EQ(e["start_col"], 4);
    // The end column lies one past the last character of the name: test_doctor_outcome_serializes
    // has 30 characters, so its span goes from 4 to 34.
    EXPECT_EQ(e["end_col"], 4 + kCaseNames[i].size());
  }
  const auto& completed = events.back();
  EXPECT_EQ(completed["event"], "completed");
  EXPECT_EQ(completed["tests"], 13);
  EXPECT_EQ(completed["total"], 13);
}

// The counts follow from kCaseNames: "serializes" occurs in six names, and skipping "doctor" takes
// away one. With --exact, "test_list_result" selects nothing, although two names begin with it. An
// empty selection still exits with 0.
TEST(SuiteTest, FiltersSelectByName) {
  struct Case {
    std::vector<std::string> args;
    int selected;
  };
  const Case cases[] = {
      {{"send_result"}, 2},
      {{"serializes"}, 6},
      {{"serializes", "--skip", "doctor"}, 5},
      {{"--exact", "test_list_result"}, 0},
      {{"--exact", "test_stop_result_no_args"}, 1},
  };
  for (const auto& c : cases) {
    TempHome home("kiv");
    auto result = run_suite(home, c.args, {.env = {{"RUST_TEST_THREADS", "1"}}});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    std::string running =
        "\nrunning " + std::to_string(c.selected) + (c.selected == 1 ? " test\n" : " tests\n");
    EXPECT_EQ(result.out.rfind(running, 0), 0u) << result.out;
    EXPECT_NE(result.out.find(summary_prefix("ok", c.selected, 0, 13 - c.selected)),
              std::string::npos)
        << result.out;
  }
}

TEST(SuiteTest, ExistingNoPerchTargetFailsThatCaseOnly) {
  TempHome home("kiv");
  // The case expects no perch of this name, so creating the directory beforehand makes its NoPerch
  // assertion fail while the other twelve still pass.
  std::filesystem::create_directories(home.murlery() / "nonexistent-test-perch-xyz");
  auto result = run_suite(home, {});
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_NE(result.out.find("test test_send_result_no_perch ... FAILED\n"), std::string::npos);
  EXPECT_NE(result.out.find("---- test_send_result_no_perch stdout ----\n"
                            "thread 'test_send_result_no_perch' ("),
            std::string::npos)
      << result.out;
  // Line and column are matched as any digits, so edits that move the assertion do not break the
  // test. The pattern starts at the parenthesis that closes the part left out of the search above.
  EXPECT_TRUE(std::regex_search(
      result.out,
      std::regex(R"(\) panicked at suite/result_variants\.cpp:\d+:\d+:\n)"
                 R"(assertion failed: matches!\(outcome\.status, SendStatus::NoPerch\)\n)")))
      << result.out;
  EXPECT_NE(result.out.find("\nfailures:\n    test_send_result_no_perch\n"), std::string::npos);
  EXPECT_NE(result.out.find(summary_prefix("FAILED", 12, 1, 0)), std::string::npos) << result.out;
}

TEST(SuiteTest, NoHomeFailsTheOperationCasesWithTheFatalText) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kPosixHomeRule);
  TempHome home("kiv");
  auto result = run_suite(home, {},
                          {.env = {{"KIV_HOME", std::nullopt},
                                   {"LOCALAPPDATA", std::nullopt},
                                   {"USERPROFILE", std::nullopt},
                                   {"XDG_DATA_HOME", std::nullopt},
                                   {"HOME", std::nullopt}}});
  EXPECT_EQ(result.exit_code, 101);
  // These six fail; the six serialization cases and the stop case make up the seven passes in the
  // summary.
  const std::vector<std::string> operation_cases = {
      "test_doctor_result_has_checks", "test_doctor_result_valid_statuses",
      "test_list_result_online_only",  "test_list_result_returns_outcome",
      "test_send_result_empty_body",   "test_send_result_no_perch",
  };
  for (const auto& name : operation_cases) {
    EXPECT_NE(result.out.find("test " + name + " ... FAILED\n"), std::string::npos) << name;
    EXPECT_NE(result.out.find("\n    " + name + "\n"), std::string::npos) << name;
  }
  // Stop without arguments touches nothing, not even the home: it passes.
  EXPECT_NE(result.out.find("test test_stop_result_no_args ... ok\n"), std::string::npos);
  EXPECT_NE(result.out.find("KIV_HOME, XDG_DATA_HOME or HOME must be set: NotPresent\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(summary_prefix("FAILED", 7, 6, 0)), std::string::npos) << result.out;
}

}  // namespace
