// The harness's parser in this process: each accepted form of the command
// line to the options it sets, the help request, and the message of each
// refusal (the end-to-end runs in main_test.cpp show the same through the
// program's report and exit status). Options are compared as a whole, so a
// form that sets one field too many is caught as well as one that misses.
#include "harness/cli.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using harness::ColorConfig;
using harness::CommandLine;
using harness::CommandLineError;
using harness::HelpRequest;
using harness::OutputFormat;
using harness::RunIgnored;
using harness::TestOpts;

using Env = std::map<std::string, std::string>;
// The environment that makes -Z acceptable; the option is refused unless RUSTC_BOOTSTRAP is set to
// 1.
const Env kUnstable = {{"RUSTC_BOOTSTRAP", "1"}};

CommandLine parse(const std::vector<std::string>& args, const Env& env) {
  // The parser asks this function for variables, so a case supplies them through its map and not
  // through the environment of the test run.
  return harness::parse_command_line(args, [&env](const char* name) -> std::optional<std::string> {
    const auto found = env.find(name);
    // Unset is reported as an empty optional, which keeps it apart from a variable set to an empty
    // string.
    if (found == env.end())
      return std::nullopt;
    return found->second;
  });
}

// The brackets keep word boundaries visible: {"a", "b"} gives "[a][b]" and {"a b"} gives "[a b]".
// An empty list gives empty text.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words)
    text += "[" + word + "]";
  return text;
}

// Every field, one a line, so that a difference names the field.
std::string described(const TestOpts& o) {
  // The acceptance test compares options only through this text, so a field of TestOpts left out
  // here could be set wrongly without any case failing. A new field needs its own line.
  std::string text;
  const auto field = [&](const char* name, const std::string& value) {
    text += std::string(name) + "=" + value + "\n";
  };
  const auto flag = [](bool on) { return std::string(on ? "yes" : "no"); };
  field("list", flag(o.list));
  field("filters", joined(o.filters));
  field("filter_exact", flag(o.filter_exact));
  field("skip", joined(o.skip));
  field("run_ignored", std::to_string(static_cast<int>(o.run_ignored)));
  field("run_tests", flag(o.run_tests));
  field("bench_benchmarks", flag(o.bench_benchmarks));
  field("logfile", o.logfile.value_or("(none)"));
  field("nocapture", flag(o.nocapture));
  field("color", std::to_string(static_cast<int>(o.color)));
  field("format", std::to_string(static_cast<int>(o.format)));
  field("display_output", flag(o.display_output));
  field("test_threads", o.test_threads ? std::to_string(*o.test_threads) : "(none)");
  field("allow_unstable", flag(o.allow_unstable));
  field("exclude_should_panic", flag(o.exclude_should_panic));
  field("fail_fast", flag(o.fail_fast));
  // Absent time options give "(none)". Present ones show error_on_excess and the integration
  // limits in the order warn, critical: with the flag off and limits of 20 and 30 milliseconds the
  // value is "no integration 20,30".
  if (o.time_options) {
    const auto& t = *o.time_options;
    field("time_options", flag(t.error_on_excess) + " integration " +
                              std::to_string(t.integration.warn.count()) + "," +
                              std::to_string(t.integration.critical.count()));
  } else {
    field("time_options", "(none)");
  }
  field("shuffle", flag(o.shuffle));
  field("shuffle_seed", o.shuffle_seed ? std::to_string(*o.shuffle_seed) : "(none)");
  return text;
}

// Each case describes its result as a change to a default TestOpts. An empty change states that
// the form leaves the defaults as they are, as with --test, --color auto or RUST_TEST_NOCAPTURE=0.
TEST(HarnessCli, EachAcceptedFormSetsItsOptionsAndNothingElse) {
  struct Case {
    std::vector<std::string> args;
    Env env;
    std::function<void(TestOpts&)> expect;  // applied to the defaults
  };
  const Case cases[] = {
      {{}, {}, [](TestOpts&) {}},
      {{"--list", "b", "a"},
       {},
       [](TestOpts& o) {
         o.list = true;
         o.filters = {"b", "a"};
       }},
      {{"--exact", "--skip", "x", "--skip=y", "f"},
       {},
       [](TestOpts& o) {
         o.filter_exact = true;
         // Both spellings of the option add to one list, in the order given; the second does not
         // replace the first.
         o.skip = {"x", "y"};
         o.filters = {"f"};
       }},
      // After "--" everything is a filter, options included.
      {{"a", "--", "--list", "-q"},
       {},
       [](TestOpts& o) {
         o.filters = {"a", "--list", "-q"};
       }},
      // A lone "-" is no option.
      {{"-"}, {}, [](TestOpts& o) { o.filters = {"-"}; }},
      {{"--include-ignored"}, {}, [](TestOpts& o) { o.run_ignored = RunIgnored::kYes; }},
      {{"--ignored"}, {}, [](TestOpts& o) { o.run_ignored = RunIgnored::kOnly; }},
      {{"--bench"},
       {},
       [](TestOpts& o) {
         o.bench_benchmarks = true;
         // --bench alone turns the ordinary tests off; the next case shows that --test beside it
         // keeps them on.
         o.run_tests = false;
       }},
      {{"--bench", "--test"}, {}, [](TestOpts& o) { o.bench_benchmarks = true; }},
      {{"--test"}, {}, [](TestOpts&) {}},
      {{"--logfile", "log.txt"}, {}, [](TestOpts& o) { o.logfile = "log.txt"; }},
      {{"--nocapture"}, {}, [](TestOpts& o) { o.nocapture = true; }},
      {{"--no-capture"}, {}, [](TestOpts& o) { o.nocapture = true; }},
      {{}, {{"RUST_TEST_NOCAPTURE", "1"}}, [](TestOpts& o) { o.nocapture = true; }},
      {{}, {{"RUST_TEST_NOCAPTURE", "0"}}, [](TestOpts&) {}},
      {{"--test-threads", "3"}, {}, [](TestOpts& o) { o.test_threads = 3; }},
      {{"--test-threads=007"}, {}, [](TestOpts& o) { o.test_threads = 7; }},
      {{"--color", "always"}, {}, [](TestOpts& o) { o.color = ColorConfig::kAlways; }},
      {{"--color=never"}, {}, [](TestOpts& o) { o.color = ColorConfig::kNever; }},
      {{"--color", "auto"}, {}, [](TestOpts&) {}},
      {{"-q"}, {}, [](TestOpts& o) { o.format = OutputFormat::kTerse; }},
      // An explicit format wins over --quiet.
      {{"-q", "--format", "pretty"}, {}, [](TestOpts&) {}},
      {{"--format=terse"}, {}, [](TestOpts& o) { o.format = OutputFormat::kTerse; }},
      {{"--show-output"}, {}, [](TestOpts& o) { o.display_output = true; }},
      {{"-Zunstable-options", "--format", "json"},
       kUnstable,
       [](TestOpts& o) {
         o.allow_unstable = true;
         o.format = OutputFormat::kJson;
       }},
      {{"-Z", "unstable-options", "--format=junit", "--fail-fast", "--exclude-should-panic"},
       kUnstable,
       [](TestOpts& o) {
         o.allow_unstable = true;
         o.format = OutputFormat::kJunit;
         o.fail_fast = true, o.exclude_should_panic = true;
       }},
      {{"-Zunstable-options", "--force-run-in-process"},
       kUnstable,
       [](TestOpts& o) { o.allow_unstable = true; }},
      {{"-Zunstable-options", "--report-time"},
       {{"RUSTC_BOOTSTRAP", "1"}, {"RUST_TEST_TIME_INTEGRATION", "20,30"}},
       [](TestOpts& o) {
         o.allow_unstable = true;
         o.time_options.emplace();
         // The variable holds the warning limit and then the critical one, in milliseconds, so
         // "20,30" becomes 20 and 30.
         o.time_options->integration = {harness::Milliseconds(20), harness::Milliseconds(30)};
       }},
      {{"-Zunstable-options", "--ensure-time"},
       kUnstable,
       [](TestOpts& o) {
         o.allow_unstable = true;
         // --ensure-time brings the time options into being by itself, without --report-time, and
         // turns on error_on_excess.
         o.time_options.emplace();
         o.time_options->error_on_excess = true;
       }},
      {{"-Zunstable-options", "--shuffle"},
       kUnstable,
       [](TestOpts& o) {
         o.allow_unstable = true;
         o.shuffle = true;
       }},
      {{"-Zunstable-options", "--shuffle-seed", "18446744073709551615"},
       kUnstable,
       [](TestOpts& o) {
         o.allow_unstable = true;
         // A seed switches shuffling on without --shuffle. The value is 2^64 - 1, the largest that
         // fits in 64 unsigned bits, so it must be parsed without overflow.
         o.shuffle = true;
         o.shuffle_seed = 18446744073709551615u;
       }},
      // A cluster of short options.
      {{"-qZunstable-options"},
       kUnstable,
       [](TestOpts& o) {
         // q takes no argument, so the cluster goes on to Z, which takes the rest of the word as
         // its argument.
         o.allow_unstable = true;
         o.format = OutputFormat::kTerse;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    TestOpts expected;
    c.expect(expected);
    const CommandLine parsed = parse(c.args, c.env);
    // Stops here on a wrong alternative, since std::get below would throw; the failure text gives
    // the parser's message, or "help" for a help request.
    ASSERT_TRUE(std::holds_alternative<TestOpts>(parsed))
        << (std::holds_alternative<CommandLineError>(parsed)
                ? std::get<CommandLineError>(parsed).message
                : "help");
    EXPECT_EQ(described(std::get<TestOpts>(parsed)), described(expected));
  }
}

TEST(HarnessCli, HelpWinsOverEverythingButAnUnknownOption) {
  // The last two forms would be refused without the help option: "sometimes" is no color choice,
  // and --fail-fast needs -Z unstable-options. Help is therefore decided before values and
  // unstable options are checked.
  const std::vector<std::vector<std::string>> forms = {
      {"-h"}, {"--help"}, {"--list", "-h", "--color", "sometimes"}, {"--fail-fast", "--help"}};
  for (const auto& args : forms) {
    SCOPED_TRACE(joined(args));
    EXPECT_TRUE(std::holds_alternative<HelpRequest>(parse(args, {})));
  }
  // An unknown option is found earlier still, even when it comes after --help on the line.
  const CommandLine unknown = parse({"--help", "--frob"}, {});
  ASSERT_TRUE(std::holds_alternative<CommandLineError>(unknown));
  EXPECT_EQ(std::get<CommandLineError>(unknown).message, "Unrecognized option: 'frob'");
}

TEST(HarnessCli, RefusalsGiveTheFirstMessageInCheckingOrder) {
  struct Case {
    std::vector<std::string> args;
    Env env;
    std::string message;
  };
  // Where a command line is wrong in two ways, the expected message fixes the order of the checks:
  // unstable options, then the thread count, then color, then format. Other rows pin details. A
  // repeated option is named by its long form even when the second use is -q, RUSTC_BOOTSTRAP=1
  // alone does not allow the json format, and "-1" after --shuffle-seed is taken as its argument
  // and fails as a number because of the minus sign.
  const Case cases[] = {
      {{"--test-threads"}, {}, "Argument to option 'test-threads' missing"},
      {{"--quiet", "-q"}, {}, "Option 'quiet' given more than once"},
      {{"--show-output=yes"}, {}, "Option 'show-output' does not take an argument"},
      // Both are wrong: the unstable switch is checked before the threads.
      {{"--fail-fast", "--test-threads", "0"},
       {},
       "the option `--fail-fast` is unstable and needs -Z unstable-options"},
      {{"--test-threads", "0", "--color", "x"}, {}, "argument for --test-threads must not be 0"},
      {{"--color", "x", "--format", "y"},
       {},
       "argument for --color must be auto, always, or never (was x)"},
      {{"--format", "json"},
       kUnstable,
       "the format `json` is unstable and needs -Z unstable-options"},
      {{"-Zunstable-options"},
       {{"RUSTC_BOOTSTRAP", "yes"}},
       "the option `Z` is only accepted when RUSTC_BOOTSTRAP=1 allows unstable features"},
      {{"-Zunstable-options", "--shuffle-seed", "-1"},
       kUnstable,
       "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const CommandLine parsed = parse(c.args, c.env);
    ASSERT_TRUE(std::holds_alternative<CommandLineError>(parsed));
    EXPECT_EQ(std::get<CommandLineError>(parsed).message, c.message);
  }
}

}  // namespace
