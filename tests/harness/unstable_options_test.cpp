// End-to-end tests of the unstable options that change a run: --fail-fast,
// --report-time and --ensure-time with their time limits,
// --exclude-should-panic and --force-run-in-process. (The formats and the
// shuffle have files of their own; refusals without the switch are with
// the other command-line errors.)
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "harness/harness_fixture_run.h"

namespace {

using namespace harness_test;

const std::string kTime = R"(<\d+\.\d{3}s>)";

RunOptions with_limits(const std::string& integration) {
  RunOptions options;
  options.env["RUST_TEST_TIME_INTEGRATION"] = integration;
  return options;
}

// ---- --fail-fast ----

TEST(HarnessFailFast, NoCaseStartsAfterTheFirstFailure) {
  RunResult serial = run_unstable({"--fail-fast", "--test-threads", "1", "wrap_"});
  EXPECT_NE(serial.out.find("test wrap_049 ... ok\ntest wrap_050 ... FAILED\n\nfailures:"),
            std::string::npos)
      << serial.out;
  EXPECT_EQ(serial.out.find("wrap_051"), std::string::npos);
  EXPECT_NE(stable(serial.out).find(summary("FAILED", 50, 1, 0, kFixtureCases - 100)),
            std::string::npos);
  EXPECT_EQ(serial.exit_code, 101);

  // With several threads the cases already running finish, but the event
  // stream shows no start after the failure is reported, and every case
  // that started is reported. How many start before wrap_050 fails depends
  // on the scheduler (a thread held up in wrap_050 may see the other 49
  // start), so a run that stopped short is looked for among a few.
  bool stopped_short = false;
  for (int run = 0; run < 5 && !stopped_short; ++run) {
    RunResult parallel =
        run_unstable({"--fail-fast", "--test-threads", "4", "--format", "json", "wrap_"});
    const std::vector<std::string> events = lines_of(parallel.out);
    std::size_t failed_at = events.size();
    std::size_t started = 0;
    std::size_t results = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].find(R"("event":"started","name")") != std::string::npos) {
        ++started;
        EXPECT_LT(i, failed_at) << events[i];
      }
      if (events[i].find(R"("type":"test","name")") != std::string::npos)
        ++results;
      if (failed_at == events.size() && events[i].find(R"("event":"failed")") != std::string::npos)
        failed_at = i;
    }
    EXPECT_LT(failed_at, events.size());
    EXPECT_EQ(results, started) << parallel.out;
    EXPECT_EQ(parallel.exit_code, 101);
    stopped_short = started < 100;
  }
  EXPECT_TRUE(stopped_short) << "every case started in five runs that failed fast";

  // Ignored cases are no failure, and without a failure every case runs.
  RunResult clean = run_unstable({"--fail-fast", "--test-threads", "1", "ignored_", "many_00"});
  EXPECT_NE(stable(clean.out).find(summary("ok", 10, 0, 2, kFixtureCases - 12)), std::string::npos)
      << clean.out;
}

// ---- --report-time and --ensure-time ----

TEST(HarnessTimes, ReportTimeFollowsEachResultThatRan) {
  RunResult result = run_unstable({"--report-time", "--test-threads", "1", "--exact", "passes",
                                   "check_eq_fails", "ignored_case", "sleeps_50ms"});
  const std::string lines = "test check_eq_fails \\.\\.\\. FAILED " + kTime +
                            "\ntest ignored_case \\.\\.\\. ignored\n"
                            "test passes \\.\\.\\. ok " +
                            kTime + "\ntest sleeps_50ms \\.\\.\\. ok <(\\d+\\.\\d{3})s>\n";
  std::smatch match;
  ASSERT_TRUE(std::regex_search(result.out, match, std::regex(lines))) << result.out;
  // The time measured is the case's own: a sleep of 50 ms shows at least that.
  EXPECT_GE(std::stod(match[1]), 0.050);
  EXPECT_EQ(result.exit_code, 101);
}

TEST(HarnessTimes, EnsureTimeFailsACaseThatReachesItsCriticalTime) {
  // Over the critical time: failed, in a section of its own, and shown
  // with its time even without --report-time.
  RunResult over = run_unstable(
      {"--ensure-time", "--test-threads", "1", "--exact", "sleeps_50ms", "check_eq_fails"},
      with_limits("10,20"));
  EXPECT_TRUE(std::regex_search(
      over.out, std::regex("test sleeps_50ms \\.\\.\\. FAILED \\(time limit exceeded\\) " + kTime)))
      << over.out;
  EXPECT_NE(over.out.find("\nfailures:\n    check_eq_fails\n"), std::string::npos) << over.out;
  EXPECT_NE(over.out.find("\nfailures (time limit exceeded):\n    sleeps_50ms\n"),
            std::string::npos)
      << over.out;
  EXPECT_NE(stable(over.out).find(summary("FAILED", 0, 2, 0, kFixtureCases - 2)),
            std::string::npos);
  EXPECT_EQ(over.exit_code, 101);

  struct Case {
    std::vector<std::string> args;
    RunOptions options;
  };
  const Case passing[] = {
      // Under the limit; the default limits (500 and 1000 ms for integration
      // cases); limits of other kinds of case do not apply.
      {{"--ensure-time"}, with_limits("10000,20000")},
      {{"--ensure-time"}, {}},
      {{"--ensure-time"}, {.env = {{"RUST_TEST_TIME_UNIT", "0,0"}}}},
      // --report-time only shows the time.
      {{"--report-time"}, with_limits("0,0")},
  };
  for (const Case& c : passing) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--exact", "sleeps_50ms"});
    RunResult result = run_unstable(args, c.options);
    EXPECT_TRUE(std::regex_search(result.out, std::regex("sleeps_50ms \\.\\.\\. ok " + kTime)))
        << joined(args) << result.out;
    EXPECT_EQ(result.exit_code, 0) << joined(args);
  }

  // The terse and json formats report the failure their own way.
  RunResult terse =
      run_unstable({"--ensure-time", "-q", "--exact", "sleeps_50ms"}, with_limits("0,0"));
  EXPECT_NE(terse.out.find("sleeps_50ms --- FAILED\n"), std::string::npos) << terse.out;
  RunResult json = run_unstable({"--ensure-time", "--format", "json", "--exact", "sleeps_50ms"},
                                with_limits("0,0"));
  EXPECT_NE(json.out.find(R"("event":"failed")"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find(R"("reason":"time limit exceeded")"), std::string::npos);
}

TEST(HarnessTimes, TimeColourShowsTheLimitReached) {
  const std::string yellow = "\x1b[33m", red = "\x1b[31m", reset = "\x1b[0m";
  struct Case {
    std::string limits;
    std::string before_time;  // what precedes " <0.0NNs>"
  };
  const Case cases[] = {
      {"10000,20000", "ok" + reset},
      {"10,20000", "ok" + reset + yellow},
      {"10,20", "ok" + reset + red},
  };
  for (const Case& c : cases) {
    RunResult result = run_unstable(
        {"--report-time", "--color", "always", "--exact", "sleeps_50ms"}, with_limits(c.limits));
    EXPECT_NE(result.out.find("sleeps_50ms ... \x1b[32m" + c.before_time + " <0."),
              std::string::npos)
        << c.limits << result.out;
  }
}

TEST(HarnessTimes, BadLimitVariableStopsTheRunWhenTimesAreAsked) {
  for (const char* value : {"", "5", "a,b", "10,5", "1,2,3", "10,-20", "10,18446744073709551616"}) {
    SCOPED_TRACE(value);
    RunResult result = run_unstable({"--report-time", "--exact", "passes"}, with_limits(value));
    EXPECT_EQ(result.err, "error: RUST_TEST_TIME_INTEGRATION is `" + std::string(value) +
                              "`, should be WARN_MS,CRITICAL_MS: two whole numbers of "
                              "milliseconds, the first not above the second.\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_code, 101);
  }
  RunOptions doctest;
  doctest.env["RUST_TEST_TIME_DOCTEST"] = "x";
  EXPECT_EQ(run_unstable({"--ensure-time", "--exact", "passes"}, doctest).exit_code, 101);
  // Without the options nobody reads the variables.
  EXPECT_EQ(run_unstable({"--exact", "passes"}, with_limits("x")).exit_code, 0);
}

// ---- Options that leave the run as it is, or nearly ----

TEST(HarnessUnstableOptions, ExcludeShouldPanicLeavesOutCasesThatExpectAStop) {
  RunResult run = run_unstable({"--exclude-should-panic", "--test-threads", "1", "should_panic_"});
  EXPECT_EQ(stable(run.out), running(0) + "\n" + summary("ok", 0, 0, 0, kFixtureCases));
  EXPECT_EQ(run.exit_code, 0);
  RunResult listed =
      run_unstable({"--exclude-should-panic", "--list", "--exact", "should_panic_stops", "passes"});
  EXPECT_EQ(listed.out, "passes: test\n\n1 test, 0 benchmarks\n");
}

TEST(HarnessUnstableOptions, ForceRunInProcessChangesNothing) {
  const std::vector<std::string> args = {"--test-threads", "1", "--exact", "passes",
                                         "check_eq_fails"};
  std::vector<std::string> forced = args;
  forced.push_back("--force-run-in-process");
  RunResult plain = run_unstable(args);
  RunResult in_process = run_unstable(forced);
  EXPECT_EQ(stable(in_process.out), stable(plain.out));
  EXPECT_EQ(in_process.exit_code, 101);
}

}  // namespace
