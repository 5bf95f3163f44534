// End-to-end tests of the case harness: the fixture program (see
// harness_fixture.cpp) runs as a child process, and each test checks what
// it prints on standard output and standard error and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness/harness_fixture_run.h"

namespace {

using namespace harness_test;

// Runs the harness fixture program with many command lines and environments and compares its
// standard output, standard error and exit status with the expected text. Most tests first pass
// the output through stable(), which fixes the run time, thread ids and source positions, and
// build the expected report from running(), summary() and the case lines. Where the order of lines
// matters, the run is held to one thread, or the cases are ones whose order of finishing is itself
// under test. Tables of arguments and results drive the broader tests, with a trace naming the row
// that failed.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

// ---- Selection ----

struct SelectionCase {
  // Appended after "--test-threads 1", so a row holds only the options and filters under test.
  std::vector<std::string> args;
  std::string lines;  // the case lines of the run, on one thread
  // Passed and ignored cases together are the selected ones, and the rest of the fixture's cases
  // must be reported as filtered out.
  int passed;
  int ignored;
};

TEST(HarnessSelection, FiltersSkipsAndIgnoredCasesChooseTheRun) {
  std::string ten_ok;
  for (int i = 0; i < 10; ++i)
    ten_ok += "test many_00" + std::to_string(i) + " ... ok\n";
  // With --bench alone the same ten cases are selected but not run, so only the result word
  // differs from the normal lines.
  const std::string ten_ignored = std::regex_replace(ten_ok, std::regex(" ok\n"), " ignored\n");
  // A skip wins over a filter: "many_00" selects ten cases and "--skip=many_00" drops them all,
  // which leaves the one that "ignored_c" selects. With --exact a skip must equal the whole name
  // too, so "--skip many_00" drops neither many_001 nor many_002. With --ignored or
  // --include-ignored the ignored cases really run and count as passed.
  const SelectionCase cases[] = {
      {{"--exact", "passes"}, "test passes ... ok\n", 1, 0},
      {{"--exact", "many_0"}, "", 0, 0},
      {{"many_00"}, ten_ok, 10, 0},
      // Any one filter selects; with --exact, "ignored" names no case.
      {{"passes", "--exact", "many_005", "ignored"},
       "test many_005 ... ok\ntest passes ... ok\n",
       2,
       0},
      {{"many_00", "--skip", "many_001", "--skip=many_00", "ignored_c"},
       "test ignored_case ... ignored\n",
       0,
       1},
      {{"--exact", "many_001", "many_002", "--skip", "many_00"},
       "test many_001 ... ok\ntest many_002 ... ok\n",
       2,
       0},
      {{"ignored"}, "test ignored_case ... ignored\ntest ignored_with_message ... ignored\n", 0, 2},
      {{"--ignored"}, "test ignored_case ... ok\ntest ignored_with_message ... ok\n", 2, 0},
      {{"--include-ignored", "ignored"},
       "test ignored_case ... ok\ntest ignored_with_message ... ok\n",
       2,
       0},
      {{"--bench", "many_00"}, ten_ignored, 0, 10},
      {{"--bench", "--test", "many_00"}, ten_ok, 10, 0},
      // After "--" everything is a filter.
      {{"--", "--list"}, "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    // The thread option has to come first. In the row that begins with "--", anything placed after
    // it would be taken as a filter.
    std::vector<std::string> args = {"--test-threads", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult result = run_fixture(args);
    // Ignored cases count in the "running" line as well. The filter "ignored" gives "running 2
    // tests", 0 passed, 2 ignored and 328 - 2 = 326 filtered out.
    const int selected = c.passed + c.ignored;
    EXPECT_EQ(stable(result.out),
              running(selected) + c.lines + "\n" +
                  summary("ok", c.passed, 0, c.ignored, kFixtureCases - selected));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
  }
}

// ---- Listing ----

TEST(HarnessListing, ListsSelectedCasesWithCountsInThePrettyFormatOnly) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The blank line separates names from counts, so it is absent when no case is selected. The
  // terse format, chosen by -q or by name, drops the counts altogether, and an empty selection
  // then prints nothing. The word is "test" for a count of one and "tests" for zero or two.
  const Case cases[] = {
      {{"--list", "--exact", "passes", "check_eq_fails"},
       "check_eq_fails: test\npasses: test\n\n2 tests, 0 benchmarks\n"},
      {{"--list", "--exact", "passes"}, "passes: test\n\n1 test, 0 benchmarks\n"},
      {{"--list", "--exact", "nothing"}, "0 tests, 0 benchmarks\n"},
      {{"--list", "-q", "--exact", "passes", "check_eq_fails"},
       "check_eq_fails: test\npasses: test\n"},
      {{"--format=terse", "--list", "--exact", "nothing"}, ""},
      {{"--list", "--ignored"},
       "ignored_case: test\nignored_with_message: test\n\n2 tests, 0 benchmarks\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    RunResult result = run_fixture(c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
  }
}

TEST(HarnessListing, FullListingIsInTableOrder) {
  RunResult result = run_fixture({"--list"});
  ASSERT_EQ(result.exit_code, 0);
  std::vector<std::string> lines;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  // One line for each of the 328 cases, then the blank line and the count line, 330 in all. The
  // check is an ASSERT because the next lines index by position.
  ASSERT_EQ(lines.size(), kFixtureCases + 2u);
  EXPECT_EQ(lines[kFixtureCases], "");
  EXPECT_EQ(lines.back(), std::to_string(kFixtureCases) + " tests, 0 benchmarks");
  // Cuts off the blank line and the count line, which would break the sorted order.
  lines.resize(kFixtureCases);
  // The lines are compared with their ": test" ending. A colon sorts before an underscore and
  // before lower-case letters, so a name still comes ahead of a longer one that goes on with
  // either.
  EXPECT_TRUE(std::ranges::is_sorted(lines));
  EXPECT_EQ(lines.front(), "cap_0: test");
  EXPECT_EQ(lines.back(), "wrap_099: test");
}

// ---- Command-line errors ----

struct ErrorCase {
  std::vector<std::string> args;
  // The text between "error: " and the final line break. It must match in full, not just in part.
  std::string message;
  // Rows that leave this out run with the variable removed, whatever the environment of the test
  // process holds.
  bool unstable_allowed = false;  // RUSTC_BOOTSTRAP=1
};

// Each row must print one error line, leave standard output empty and exit with 101. An empty
// standard output also shows that the harness stopped before it began a report.
TEST(HarnessCommandLine, EveryBadCommandLineStopsWithItsMessageAnd101) {
  // Starts with the backquote that closes the option's or format's name, so each row supplies only
  // the opening one and the name.
  const std::string needs_z = "` is unstable and needs -Z unstable-options";
  // The rows also fix which fault is reported first. A bad seed gets the "unstable" message
  // without -Z and the number message with it, so permission is checked before the value. A wrong
  // value for -Z is reported the same way whether or not the variable allows unstable features.
  // The variable alone does not unlock an option, as the --report-time row shows.
  // 18446744073709551616 is 2 to the 64th, one more than an unsigned 64-bit number can hold, and
  // "+0" is read as a number and then refused as zero.
  const ErrorCase cases[] = {
      {{"--frobnicate"}, "Unrecognized option: 'frobnicate'"},
      {{"--frob=1"}, "Unrecognized option: 'frob'"},
      {{"-x"}, "Unrecognized option: 'x'"},
      {{"-qx"}, "Unrecognized option: 'x'"},
      // An unknown option wins over a repeated one, wherever it stands.
      {{"--list", "--list", "--nope"}, "Unrecognized option: 'nope'"},
      {{"--test-threads"}, "Argument to option 'test-threads' missing"},
      {{"passes", "--skip"}, "Argument to option 'skip' missing"},
      {{"-Z"}, "Argument to option 'Z' missing"},
      {{"--list", "--list"}, "Option 'list' given more than once"},
      {{"-q", "--quiet"}, "Option 'quiet' given more than once"},
      {{"--test-threads=1", "--test-threads", "2"}, "Option 'test-threads' given more than once"},
      {{"--nocapture", "--nocapture"}, "Option 'nocapture' given more than once"},
      {{"--list=yes"}, "Option 'list' does not take an argument"},
      {{"--test-threads", "0"}, "argument for --test-threads must not be 0"},
      {{"--test-threads=+0"}, "argument for --test-threads must not be 0"},
      {{"--test-threads", "x"},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "-1"},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", " 1"},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads="},
       "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty "
       "string)"},
      {{"--test-threads", "18446744073709551616"},
       "argument for --test-threads must be a number > 0 (error: number too large to fit in "
       "target type)"},
      {{"--color", "sometimes"},
       "argument for --color must be auto, always, or never (was sometimes)"},
      {{"--format", "xml"}, "argument for --format must be pretty, terse, json or junit (was xml)"},
      {{"--include-ignored", "--ignored"},
       "the options --include-ignored and --ignored are mutually exclusive"},
      {{"-Z", "other"}, "Unrecognized option to `Z`"},
      {{"-Z", "other"}, "Unrecognized option to `Z`", true},
      {{"-Z", "unstable-options"},
       "the option `Z` is only accepted when RUSTC_BOOTSTRAP=1 allows unstable features"},
      {{"-Zunstable-options"},
       "the option `Z` is only accepted when RUSTC_BOOTSTRAP=1 allows unstable features"},
      {{"--force-run-in-process"}, "the option `--force-run-in-process" + needs_z},
      {{"--exclude-should-panic"}, "the option `--exclude-should-panic" + needs_z},
      {{"--fail-fast"}, "the option `--fail-fast" + needs_z},
      {{"--report-time"}, "the option `--report-time" + needs_z, true},
      {{"--ensure-time"}, "the option `--ensure-time" + needs_z},
      {{"--shuffle"}, "the option `--shuffle" + needs_z},
      {{"--shuffle-seed", "7"}, "the option `--shuffle-seed" + needs_z},
      {{"--shuffle-seed", "x"}, "the option `--shuffle-seed" + needs_z},
      {{"--format", "json"}, "the format `json" + needs_z},
      {{"--format=junit"}, "the format `junit" + needs_z, true},
      {{"--list", "--format=json"}, "the format `json" + needs_z},
      // With the switch, the values of the unstable options are checked.
      {{"-Zunstable-options", "--shuffle-seed", "x"},
       "argument for --shuffle-seed must be a number (error: invalid digit found in string)",
       true},
      {{"-Zunstable-options", "--shuffle-seed="},
       "argument for --shuffle-seed must be a number (error: cannot parse integer from empty "
       "string)",
       true},
      {{"-Zunstable-options", "--shuffle-seed", "-1"},
       "argument for --shuffle-seed must be a number (error: invalid digit found in string)",
       true},
      {{"-Zunstable-options", "--shuffle-seed", "18446744073709551616"},
       "argument for --shuffle-seed must be a number (error: number too large to fit in target "
       "type)",
       true},
      {{"-Zunstable-options", "--shuffle-seed", "1", "--shuffle-seed", "2"},
       "Option 'shuffle-seed' given more than once",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    RunOptions options;
    // Set before the call, because run_fixture() removes the variable only when the test has not
    // given it a value.
    if (c.unstable_allowed)
      options.env["RUSTC_BOOTSTRAP"] = "1";
    RunResult result = run_fixture(c.args, options);
    EXPECT_EQ(result.err, "error: " + c.message + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_code, 101);
  }
}

TEST(HarnessCommandLine, ThreadCountVariableMustBeAPositiveNumber) {
  // An empty value is an error and does not count as unset. The message quotes the value as given,
  // so the backquotes then enclose nothing.
  for (const char* value : {"abc", "0", "", "-2"}) {
    SCOPED_TRACE(value);
    RunOptions options;
    options.env["RUST_TEST_THREADS"] = value;
    RunResult result = run_fixture({"--exact", "passes"}, options);
    EXPECT_EQ(result.err, "error: RUST_TEST_THREADS is `" + std::string(value) +
                              "`, should be a positive integer.\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_code, 101);
  }
  // --test-threads wins, and a listing runs nothing, so the variable is not read.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--test-threads", "1"}, std::vector<std::string>{"--list"}}) {
    // The same bad value that stops a run above must go unnoticed here, so exit status 0 is enough
    // to show that it was not read.
    RunOptions options;
    options.env["RUST_TEST_THREADS"] = "abc";
    args.insert(args.end(), {"--exact", "passes"});
    EXPECT_EQ(run_fixture(args, options).exit_code, 0) << joined(args);
  }
}

TEST(HarnessCommandLine, AcceptedFormsOfOptions) {
  // "--no-capture" and "--nocapture" may stand together because they are two separate options,
  // while giving either spelling twice is an error. A leading plus sign is accepted in the thread
  // count. The rows must all give the same report.
  const std::vector<std::string> cases[] = {
      {"--test-threads=1", "--exact", "passes"},
      {"--test-threads", "+2", "--exact", "passes"},
      {"--color=never", "--format", "pretty", "--exact", "passes"},
      {"--exact", "passes", "--no-capture", "--nocapture"},
  };
  for (const auto& args : cases) {
    RunResult result = run_fixture(args);
    EXPECT_EQ(stable(result.out),
              running(1) + "test passes ... ok\n\n" + summary("ok", 1, 0, 0, kFixtureCases - 1))
        << joined(args);
    EXPECT_EQ(result.exit_code, 0) << joined(args);
  }
  // -Z takes its value joined to it or as the next argument, and both forms need the variable.
  RunOptions unstable;
  unstable.env["RUSTC_BOOTSTRAP"] = "1";
  EXPECT_EQ(run_fixture({"-Zunstable-options", "--exact", "passes"}, unstable).exit_code, 0);
  EXPECT_EQ(run_fixture({"-Z", "unstable-options", "--list", "--exact", "passes"}, unstable).out,
            "passes: test\n\n1 test, 0 benchmarks\n");
}

TEST(HarnessCommandLine, HelpListsTheOptionsAndRunsNothing) {
  // Every option the help shows, in its order; --nocapture is accepted but
  // not shown.
  const std::vector<std::string> rows = {"--include-ignored",
                                         "--ignored",
                                         "--force-run-in-process",
                                         "--exclude-should-panic",
                                         "--test ",
                                         "--bench",
                                         "--list",
                                         "--fail-fast",
                                         "-h, --help",
                                         "--logfile PATH",
                                         "--no-capture",
                                         "--test-threads n_threads",
                                         "--skip FILTER",
                                         "-q, --quiet",
                                         "--exact",
                                         "--color auto|always|never",
                                         "--format pretty|terse|json|junit",
                                         "--show-output",
                                         "-Z unstable-options",
                                         "--report-time",
                                         "--ensure-time",
                                         "--shuffle ",
                                         "--shuffle-seed SEED"};
  for (const char* flag : {"-h", "--help"}) {
    SCOPED_TRACE(flag);
    // Help wins over the faults of other options' values.
    RunResult result = run_fixture({"--color", "sometimes", flag});
    const std::string head = "Usage: " + kFixture + " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    ASSERT_TRUE(result.out.starts_with(head)) << result.out;
    // Each search starts where the last row was found, which checks the order as well as the
    // presence of the rows. The trailing space in "--test " and "--shuffle " keeps them from
    // matching "--test-threads" and "--shuffle-seed".
    std::size_t at = head.size();
    for (const auto& row : rows) {
      std::size_t found = result.out.find(row, at);
      EXPECT_NE(found, std::string::npos) << row;
      // A missing row leaves the position alone, so the rows after it are still checked from the
      // last good place.
      if (found != std::string::npos)
        at = found;
    }
    EXPECT_EQ(result.out.find("--nocapture"), std::string::npos);
    for (const char* topic :
         {"Filters:", "Parallel running:", "Order:", "Output capture:", "Case attributes:"}) {
      EXPECT_NE(result.out.find(topic), std::string::npos) << topic;
    }
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
  }
}

// ---- The report ----

TEST(HarnessReport, FailuresSectionShowsEachStopAndOnlyTheFirstNote) {
  // One thread fixes which failure comes first, and with it which block carries the backtrace
  // note. The cases run in table order, so check_eq_fails leads although "passes" is named first.
  RunResult result = run_fixture({"--test-threads", "1", "--exact", "passes", "check_eq_fails",
                                  "exception_fails", "int_throw_fails", "prints_and_fails"});
  // The whole report is compared, blank lines included. Each failure has a block with its captured
  // output, where standard output and standard error share one text, and the names follow in a
  // second "failures:" list. A thrown exception or int has no source position, so the type of the
  // thrown value stands in its place. The totals are 1 passed, 4 failed and 328 - 5 = 323 filtered
  // out.
  EXPECT_EQ(
      stable(result.out),
      running(5) +
          "test check_eq_fails ... FAILED\n"
          "test exception_fails ... FAILED\n"
          "test int_throw_fails ... FAILED\n"
          "test passes ... ok\n"
          "test prints_and_fails ... FAILED\n"
          "\nfailures:\n\n"
          "---- check_eq_fails stdout ----\n"
          "thread 'check_eq_fails' (TID) panicked at tests/harness/harness_fixture.cpp:L:C:\n"
          "assertion `left == right` failed\n  left: 1\n right: 2\n" +
          kNote +
          "\n"
          "---- exception_fails stdout ----\n"
          "thread 'exception_fails' (TID) panicked at an unknown source position "
          "(std::runtime_error thrown):\n"
          "plain exception text\n"
          "\n"
          "---- int_throw_fails stdout ----\n"
          "thread 'int_throw_fails' (TID) panicked at an unknown source position (int "
          "thrown):\n"
          "the thrown value carries no failure text\n"
          "\n"
          "---- prints_and_fails stdout ----\n"
          "to standard output\nto standard error\n"
          "thread 'prints_and_fails' (TID) panicked at tests/harness/harness_fixture.cpp:L:C:\n"
          "printed, then failed\n"
          "\n"
          "\nfailures:\n"
          "    check_eq_fails\n    exception_fails\n    int_throw_fails\n"
          "    prints_and_fails\n\n" +
          summary("FAILED", 1, 4, 0, kFixtureCases - 5));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 101);
}

TEST(HarnessReport, StopReportNamesTheCallerOfTheCheckAndTheCasesOwnThread) {
  // The raw output is used here, since stable() would replace the very line number that is under
  // test.
  RunResult result = run_fixture({"--exact", "check_eq_fails"});
  // The match refers to characters inside result.out, so result must stay alive and unchanged
  // while its groups are read.
  std::smatch match;
  ASSERT_TRUE(std::regex_search(result.out, match,
                                std::regex(R"(thread 'check_eq_fails' \((\d+)\) panicked at )"
                                           R"(tests/harness/harness_fixture\.cpp:(\d+):\d+:)")));
  // The line of the check in the fixture, not of the check's own code.
  std::ifstream source(std::string(TEST_SOURCE_DIR) + "/harness_fixture.cpp");
  std::string line;
  // Counts lines from 1, as source positions do, so n can be compared directly with the captured
  // line number. Looking the check up in the source lets the fixture be edited without changing a
  // number here.
  for (int n = 1; std::getline(source, line); ++n) {
    if (line.find("harness::check_eq(1, 2);") != std::string::npos) {
      EXPECT_EQ(match[2].str(), std::to_string(n));
    }
  }
  EXPECT_EQ(result.exit_code, 101);
}

TEST(HarnessReport, BacktraceVariableReplacesTheNoteWithAStackTrace) {
  // Both values turn the trace on and suppress the note.
  for (const char* value : {"1", "full"}) {
    RunOptions options;
    options.env["RUST_BACKTRACE"] = value;
    RunResult result = run_fixture({"--exact", "check_eq_fails", "exception_fails"}, options);
    EXPECT_EQ(result.out.find("note: run with"), std::string::npos) << value;
    // A trace for each failure, each with at least one frame.
    const std::regex trace("stack backtrace:\n +0: ");
    // Each trace opens with its frame 0, so counting the matches counts the traces. Two cases
    // fail, so two are expected.
    EXPECT_EQ(std::distance(std::sregex_iterator(result.out.begin(), result.out.end(), trace),
                            std::sregex_iterator()),
              2)
        << result.out;
  }
  RunOptions off;
  // "0" counts as off and gives the same result as leaving the variable out: the note is printed
  // and no trace is.
  off.env["RUST_BACKTRACE"] = "0";
  RunResult result = run_fixture({"--exact", "check_eq_fails"}, off);
  EXPECT_NE(result.out.find(kNote), std::string::npos);
  EXPECT_EQ(result.out.find("stack backtrace"), std::string::npos);
}

TEST(HarnessReport, StackTraceStartsAtTheThrowingCode) {
  RunOptions options;
  options.env["RUST_BACKTRACE"] = "1";
  RunResult result = run_fixture({"--exact", "exception_fails"}, options);
  // The fixture exports no names, so the frame is a module and an offset;
  // the toolchain's addr2line must find the case's own function there, not
  // the throw hook's or the runtime's.
  std::smatch frame;
  ASSERT_TRUE(std::regex_search(result.out, frame,
                                std::regex("stack backtrace:\n +0: (0x[0-9a-f]+) in (\\S+)\n")))
      << result.out;
  // Group 1 is the offset and group 2 the module it lies in. addr2line takes the module after -e,
  // prints the function's name because of -f and demangles it because of -C.
  RunResult symbol =
      kiv::test_support::run_process({ADDR2LINE, "-f", "-C", "-e", frame[2], frame[1]});
  ASSERT_EQ(symbol.exit_code, 0) << symbol.err;
  // With -f the function's name comes on the first line, ahead of the file and line. at(0) throws
  // if the output is empty, where [] would read out of range.
  EXPECT_EQ(lines_of(symbol.out).at(0), "(anonymous namespace)::exception_fails()") << symbol.out;
}

TEST(HarnessReport, ExpectedStopsDecideTheResult) {
  // One thread keeps the five result lines together and in table order, so a single search can
  // cover them all.
  RunResult result = run_fixture({"--test-threads", "1", "should_panic_"});
  const std::string out = stable(result.out);
  // A case that expects a stop passes only if it stops, and if it also names a text, only when the
  // failure text contains it. A thrown int has no text to search, so it fails even though the case
  // did stop.
  EXPECT_NE(out.find("test should_panic_returns ... FAILED\n"
                     "test should_panic_stops ... ok\n"
                     "test should_panic_text_differs ... FAILED\n"
                     "test should_panic_text_from_int ... FAILED\n"
                     "test should_panic_text_matches ... ok\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("---- should_panic_returns stdout ----\n"
                     "note: test did not panic as expected\n"),
            std::string::npos);
  EXPECT_NE(out.find("fizzle\n"
                     "note: panic did not contain expected string\n"
                     "      panic message: \"fizzle\"\n"
                     " expected substring: \"boom\"\n"),
            std::string::npos);
  EXPECT_NE(out.find("note: expected panic with string value,\n"
                     " found non-string value: `int`\n"
                     "     expected substring: \"boom\"\n"),
            std::string::npos);
  EXPECT_NE(out.find(summary("FAILED", 2, 3, 0, kFixtureCases - 5)), std::string::npos);
  EXPECT_EQ(result.exit_code, 101);
}

TEST(HarnessReport, ShowOutputListsEveryPassingCaseUnderSuccesses) {
  // Blocks only for the cases that wrote something; names for all that
  // passed, whether they wrote anything or not, and never the failed ones.
  struct Way {
    // Empty means that no flag is added, which leaves capture on.
    std::string capture_flag;
    // Without capture on one thread, a case's output lands between " ... " and the result word, so
    // these lines differ between the two ways.
    std::string lines;
    std::string blocks;
  };
  const Way ways[] = {
      {"",
       "test passes ... ok\n"
       "test prints_and_fails ... FAILED\n"
       "test prints_and_passes ... ok\n",
       "\n---- prints_and_passes stdout ----\nhello from a passing case\n\n"},
      // Without capture there is no output to show, but the names stay.
      {"--no-capture",
       "test passes ... ok\n"
       "test prints_and_fails ... to standard output\nFAILED\n"
       "test prints_and_passes ... hello from a passing case\nok\n",
       ""},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.capture_flag);
    std::vector<std::string> args = {"--show-output",   "--test-threads", "1",
                                     "--exact",         "passes",         "prints_and_passes",
                                     "prints_and_fails"};
    // An empty string must not be pushed, or the fixture would receive it as an argument of its
    // own.
    if (!way.capture_flag.empty())
      args.push_back(way.capture_flag);
    const std::string out = stable(run_fixture(args).out);
    // The heading comes twice, first over the output blocks and then over the names, even when
    // there are no blocks. The text runs on to "failures:" to show that no further name, such as
    // that of the failed case, is in the list.
    const std::string successes = "\nsuccesses:\n" + way.blocks +
                                  "\nsuccesses:\n"
                                  "    passes\n"
                                  "    prints_and_passes\n"
                                  "\nfailures:\n";
    EXPECT_TRUE(out.starts_with(running(3) + way.lines + successes)) << out;
  }
  // Without the option, passing output stays hidden and there is no section.
  const std::string plain = run_fixture({"--exact", "prints_and_passes"}).out;
  EXPECT_EQ(plain.find("hello"), std::string::npos);
  EXPECT_EQ(plain.find("successes"), std::string::npos);
}

TEST(HarnessReport, WithoutCaptureOutputGoesStraightThrough) {
  // On one thread the line up to " ... " is out before the case starts, so
  // the case's own output lands inside it.
  const std::string serial_out = running(2) +
                                 "test prints_and_fails ... to standard output\nFAILED\n"
                                 "test prints_and_passes ... hello from a passing case\nok\n"
                                 "\nfailures:\n\nfailures:\n    prints_and_fails\n\n" +
                                 summary("FAILED", 1, 1, 0, kFixtureCases - 2);
  struct Way {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
  };
  // Four ways to ask for the same thing, so one expected text serves them all. The variable turns
  // capture off even when it is set to an empty string.
  const Way ways[] = {
      {{"--no-capture"}, {}},
      {{"--nocapture"}, {}},
      {{}, {{"RUST_TEST_NOCAPTURE", "1"}}},
      {{}, {{"RUST_TEST_NOCAPTURE", ""}}},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(joined(way.args));
    std::vector<std::string> args = way.args;
    args.insert(args.end(),
                {"--test-threads", "1", "--exact", "prints_and_passes", "prints_and_fails"});
    RunOptions options;
    // For the rows that use a flag this map is empty, so run_fixture() removes the variable and
    // only the flag can have an effect.
    options.env = way.env;
    RunResult result = run_fixture(args, options);
    EXPECT_EQ(stable(result.out), serial_out);
    // Without capture the failure report goes to standard error, together with the case's own text
    // and the note, and so does not appear in the report on standard output.
    EXPECT_EQ(stable(result.err),
              "to standard error\n"
              "thread 'prints_and_fails' (TID) panicked at tests/harness/harness_fixture.cpp:L:C:\n"
              "printed, then failed\n" +
                  kNote);
    EXPECT_EQ(result.exit_code, 101);
  }
  // "0" keeps capture on.
  RunOptions zero;
  zero.env["RUST_TEST_NOCAPTURE"] = "0";
  EXPECT_EQ(run_fixture({"--exact", "prints_and_passes"}, zero).out.find("hello"),
            std::string::npos);
  // With several threads the whole line is written when the case ends.
  RunResult parallel =
      run_fixture({"--no-capture", "--test-threads", "2", "--exact", "prints_and_passes"});
  // Only one case is selected, yet the line is not begun early: the thread limit of 2 decides
  // this, not the number of cases.
  EXPECT_EQ(stable(parallel.out), running(1) +
                                      "hello from a passing case\n"
                                      "test prints_and_passes ... ok\n\n" +
                                      summary("ok", 1, 0, 0, kFixtureCases - 1));
}

TEST(HarnessReport, ColorAlwaysColoursResultWordsAndNeverOrAPipeDoNot) {
  const std::string green = "\x1b[32m", red = "\x1b[31m", yellow = "\x1b[33m", reset = "\x1b[0m";
  RunResult pretty = run_fixture({"--color", "always", "--test-threads", "1", "--exact", "passes",
                                  "check_eq_fails", "ignored_case"});
  const std::string out = stable(pretty.out);
  // The colour codes enclose the result word alone. The name before it and the line break after it
  // stay outside, and the summary line colours its word in the same way.
  EXPECT_NE(out.find("test check_eq_fails ... " + red + "FAILED" + reset + "\n"),
            std::string::npos);
  EXPECT_NE(out.find("test ignored_case ... " + yellow + "ignored" + reset + "\n"),
            std::string::npos);
  EXPECT_NE(out.find("test passes ... " + green + "ok" + reset + "\n"), std::string::npos);
  EXPECT_NE(out.find("test result: " + red + "FAILED" + reset + ". 1 passed"), std::string::npos);

  RunResult terse = run_fixture(
      {"--color=always", "-q", "--test-threads", "1", "--exact", "passes", "ignored_case"});
  // In table order ignored_case comes before passes, so the yellow "i" precedes the green dot.
  // Each mark has its own colour and reset.
  EXPECT_EQ(stable(terse.out),
            running(2) + yellow + "i" + reset + green + "." + reset + "\ntest result: " + green +
                "ok" + reset + ". 1 passed; 0 failed; 1 ignored; 0 measured; " +
                std::to_string(kFixtureCases - 2) + " filtered out; finished in T\n\n");

  // "auto" must print no escape codes here, because the output goes to the test and not to a
  // terminal.
  for (const char* color : {"never", "auto"}) {
    RunResult plain = run_fixture({"--color", color, "--exact", "passes", "check_eq_fails"});
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << color;
  }
}

TEST(HarnessReport, TerseLinesEndAt87AndEvery88AfterWithTheProgress) {
  RunResult result = run_fixture({"-q", "--test-threads", "1", "many_"});
  // The first line ends after 87 cases and the second after 87 + 88 = 175. The remaining 200 - 175
  // = 25 do not fill a line, so it ends without a progress count.
  EXPECT_EQ(stable(result.out), running(200) + repeated(".", 87) + " 87/200\n" + repeated(".", 88) +
                                    " 175/200\n" + repeated(".", 25) + "\n" +
                                    summary("ok", 200, 0, 0, kFixtureCases - 200));
  EXPECT_EQ(result.exit_code, 0);
  // Without --test-threads the cases finish in any order, but the lines are the same.
  EXPECT_EQ(stable(run_fixture({"--format", "terse", "many_"}).out), stable(result.out));
}

TEST(HarnessReport, TerseFailureClosesTheLineAndTheCountRunsOn) {
  RunResult result = run_fixture({"-q", "--test-threads", "1", "wrap_"});
  // The failure closes the open line of 50 dots with its progress, then gets a line of its own. It
  // counts as a finished case: 50 + 1 + 37 = 88 gives "88/100", and the last 12 dots make 100.
  EXPECT_EQ(stable(result.out),
            running(100) + repeated(".", 50) + " 50/100\n" + "wrap_050 --- FAILED\n" +
                repeated(".", 37) + " 88/100\n" + repeated(".", 12) +
                // The section's leading line break ends the open line.
                "\nfailures:\n\n---- wrap_050 stdout ----\n"
                "thread 'wrap_050' (TID) panicked at tests/harness/harness_fixture.cpp:L:C:\n"
                "wrap failure\n" +
                kNote + "\n\nfailures:\n    wrap_050\n\n" +
                summary("FAILED", 99, 1, 0, kFixtureCases - 100));
  EXPECT_EQ(result.exit_code, 101);
  // A failure on an empty line does not close it; -q --format pretty is pretty.
  RunResult first = run_fixture({"-q", "--test-threads", "1", "--exact", "check_eq_fails"});
  // No case has been marked yet, so the failure line follows the heading directly, with no
  // progress count before it.
  EXPECT_NE(first.out.find(running(1) + "check_eq_fails --- FAILED\n\nfailures:"),
            std::string::npos)
      << first.out;
  RunResult pretty = run_fixture({"-q", "--format", "pretty", "--exact", "passes"});
  EXPECT_NE(pretty.out.find("test passes ... ok\n"), std::string::npos);
}

// ---- Worker threads ----

TEST(HarnessThreads, CasesRunSideBySideUpToTheLimitAndAreReportedAsTheyFinish) {
  RunResult capped = run_fixture({"--test-threads", "2", "cap_"});
  // summary() expects the run time already replaced by T, so the output has to go through stable()
  // before the search.
  EXPECT_NE(stable(capped.out).find(summary("ok", 6, 0, 0, kFixtureCases - 6)), std::string::npos)
      << capped.out;

  RunResult ordered = run_fixture({"--test-threads", "2", "order_"});
  // The order of these lines is that of finishing. By name, order_a_waits would come first.
  EXPECT_NE(ordered.out.find("test order_b_quick ... ok\ntest order_a_waits ... ok\n"),
            std::string::npos)
      << ordered.out;

  RunResult named = run_fixture({"thread_bears_case_name"});
  EXPECT_EQ(named.exit_code, 0) << named.out;
}

TEST(HarnessThreads, SectionsListCasesByNameWhateverOrderTheyFinishIn) {
  // order_b_quick finishes first, yet both lists are sorted by name.
  RunResult passed = run_fixture({"--show-output", "--test-threads", "2", "order_"});
  // Makes sure that the cases did finish in the reverse of name order. Had they finished in name
  // order, the sorted list below would prove nothing, so the test stops here if this fails.
  ASSERT_NE(passed.out.find("test order_b_quick ... ok\ntest order_a_waits ... ok\n"),
            std::string::npos)
      << passed.out;
  EXPECT_NE(passed.out.find("\nsuccesses:\n    order_a_waits\n    order_b_quick\n"),
            std::string::npos)
      << passed.out;

  RunResult failed = run_fixture({"--test-threads", "2", "late_"});
  // The same condition for the failures: b must have failed before a for the sorted list to mean
  // anything.
  ASSERT_NE(
      failed.out.find("test late_b_fails_first ... FAILED\ntest late_a_fails_last ... FAILED\n"),
      std::string::npos)
      << failed.out;
  EXPECT_NE(failed.out.find("\nfailures:\n    late_a_fails_last\n    late_b_fails_first\n"),
            std::string::npos)
      << failed.out;
}

TEST(HarnessThreads, EachCaseKeepsItsOwnCapturedOutput) {
  RunResult result = run_fixture({"--test-threads", "2", "capture_"});
  for (const std::string who : {"capture_a", "capture_b"}) {
    const std::string other = who == "capture_a" ? "capture_b" : "capture_a";
    // Finds the heading of this case's block among the failures. Both cases fail, which is why
    // their output is printed without --show-output and the status is 101.
    std::size_t start = result.out.find("---- " + who + " stdout ----\n");
    ASSERT_NE(start, std::string::npos) << result.out;
    // The block ends at the first blank line. If there is none, end is npos and substr() takes
    // everything up to the end of the output.
    std::size_t end = result.out.find("\n\n", start);
    const std::string section = result.out.substr(start, end - start);
    std::string expected = "---- " + who + " stdout ----\n";
    for (int i = 0; i < 200; ++i)
      expected += who + " line " + std::to_string(i) + "\n";
    // All 200 lines must be there, in order and without a gap. A prefix is compared because the
    // failure report follows them in the same block.
    EXPECT_TRUE(section.starts_with(expected)) << section;
    EXPECT_EQ(section.find(other), std::string::npos);
  }
  EXPECT_EQ(result.exit_code, 101);
}

// ---- Failed writes and the log ----

TEST(HarnessOutput, AReportThatCannotBeWrittenEndsWith101) {
  // Listing, running and printing the help all end in this same message when standard output
  // fails, although its wording speaks of listing. Code 32 is EPIPE on Linux.
  const std::string broken_pipe =
      "error: io error when listing tests: Os { code: 32, kind: BrokenPipe, message: \"Broken "
      "pipe\" }\n";
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--list"}, std::vector<std::string>{"many_"},
        std::vector<std::string>{"--help"}}) {
    SCOPED_TRACE(joined(args));
    RunResult result = run_fixture(args, {.stdout_unread = true});
    // A write to a pipe that has no reader raises SIGPIPE, which ends a process by default. No
    // signal and a status of 101 show that the harness got the failed write back as an error and
    // exited by itself.
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.err, broken_pipe);
    EXPECT_EQ(result.exit_code, 101);
  }
}

class HarnessLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name give each test a directory of its own, which TearDown
    // removes along with the logs in it.
    dir_ = std::filesystem::temp_directory_path() /
           ("harness_log_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static std::string read(const std::filesystem::path& file) {
    // A file that cannot be opened reads as an empty string, so a log that was never written fails
    // the comparisons below.
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;
};

// Has no line break at its end, so whatever is written to standard error next continues on the
// same line.
const std::string kLogWarning = "warning: `--logfile` is deprecated";

TEST_F(HarnessLogFile, WarnsAndLogsEachResult) {
  const auto log = dir_ / "run.log";
  RunResult result = run_fixture({"--logfile", log.string(), "--test-threads", "1", "--exact",
                                  "passes", "check_eq_fails", "ignored_case"});
  EXPECT_EQ(result.err, kLogWarning);
  // One thread makes the log follow table order. Each line gives the result word first and then
  // the name, with no summary.
  EXPECT_EQ(read(log), "failed check_eq_fails\nignored ignored_case\nok passes\n");
  EXPECT_EQ(result.exit_code, 101);

  const auto listed = dir_ / "list.log";
  result = run_fixture({"--logfile=" + listed.string(), "--list", "--exact", "passes"});
  EXPECT_EQ(result.err, kLogWarning);
  // A listing logs the word "test" before the name, while standard output has it after, as in
  // "passes: test".
  EXPECT_EQ(read(listed), "test passes\n");
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(HarnessLogFile, ALogThatCannotBeCreatedEndsWith101) {
  // dir_ exists but its subdirectory "missing" does not, so opening the log fails with ENOENT,
  // code 2.
  RunResult result =
      run_fixture({"--logfile", (dir_ / "missing" / "run.log").string(), "--exact", "passes"});
  // The error follows the warning without a break, which shows that the warning is written before
  // the log is opened.
  EXPECT_EQ(result.err, kLogWarning +
                            "error: io error when listing tests: Os { code: 2, kind: NotFound, "
                            "message: \"No such file or directory\" }\n");
  // No "running" line either: the log is opened before the report begins, so a bad path stops the
  // harness before any case is reported.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_code, 101);
}

}  // namespace
