// End-to-end tests of what murl shows people: colour by convention, tables
// aligned by display width, control characters escaped (while the JSON
// stays as the core wrote it), and write failures on standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/murl_fixture.h"
#include "support/child_process.h"
#include "support/ops_fixture.h"
#include "support/windows_gaps.h"

namespace kiv {
namespace {

namespace windows_gaps = test_support::windows_gaps;

namespace fs = std::filesystem;
using test_support::EnvTable;
using test_support::info_record;
using test_support::make_perch;

class MurlOutputTest : public test_support::MurlTest {};

TEST_F(MurlOutputTest, ColourFollowsTheConventions) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kTerminalsAndDevices);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    EnvTable env;
    bool at_terminal;
    bool coloured;
  };
  const std::vector<std::string> doctor = {"doctor"};
  const Case cases[] = {
      {"auto on a terminal", doctor, {}, true, true},
      {"auto into a pipe", doctor, {}, false, false},
      {"NO_COLOR", doctor, {{"NO_COLOR", "1"}}, true, false},
      {"empty NO_COLOR counts as unset", doctor, {{"NO_COLOR", ""}}, true, true},
      {"TERM=dumb", doctor, {{"TERM", "dumb"}}, true, false},
      {"never", {"--color", "never", "doctor"}, {}, true, false},
      {"never after the command", {"doctor", "--color=never"}, {}, true, false},
      {"always into a pipe", {"--color", "always", "doctor"}, {}, false, true},
      {"always wins over NO_COLOR",
       {"doctor", "--color", "always"},
       {{"NO_COLOR", "1"}},
       false,
       true},
      {"JSON is never coloured", {"--color", "always", "doctor", "--json"}, {}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    if (c.at_terminal) {
      auto run = murl_at_terminal(c.args, c.env);
      ASSERT_FALSE(run.timed_out);
      out = run.screen;
    } else {
      out = murl(c.args, {.env = c.env}).out;
    }
    EXPECT_NE(out.find("pass"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[32mpass\x1b[0m") != std::string::npos, c.coloured) << out;
    if (!c.coloured) {
      EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    }
  }
}

TEST_F(MurlOutputTest, TablesAlignByDisplayWidth) {
  // Accented, combining and East Asian ids take 3, 2 and 6 columns.
  for (const char* id : {"a", "ne\xCC\x81", "zo\xC3\xAB", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"})
    make_perch(home_.murlery(), id, false, info_record("listener", "\"none\""));
  const auto list = murl({"list"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out,
            "ID      STATE     PENDING  ONLINE  LIVE\n"
            "a       listener  0        no      no\n"
            "ne\xCC\x81      listener  0        no      no\n"
            "zo\xC3\xAB     listener  0        no      no\n"
            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E  listener  0        no      no\n");
}

TEST_F(MurlOutputTest, ControlCharactersAreEscapedForPeopleAndKeptInJson) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kControlCharactersInNames);
  // An id that would retitle the terminal and ring its bell.
  const std::string id = "evil\x1b]0;owned\x07\t";
  const std::string escaped = "evil\\x1b]0;owned\\x07\\t";
  make_perch(home_.murlery(), id, true,
             info_record("listener", std::to_string(test_support::dead_pid()),
                         std::to_string(test_support::dead_pid())));

  const auto list = murl({"list"});
  EXPECT_NE(list.out.find("\n" + escaped + "  listener "), std::string::npos) << list.out;
  const auto doctor = murl({"doctor"});
  EXPECT_NE(doctor.out.find("perch:" + escaped + "  stale"), std::string::npos) << doctor.out;
  for (const auto* out : {&list.out, &doctor.out}) {
    EXPECT_EQ(out->find_first_of("\x1b\x07\t"), std::string::npos) << *out;
  }
  // The JSON keeps the id, in JSON's own escapes.
  EXPECT_NE(murl({"list", "--json"}).out.find("\"id\":\"evil\\u001b]0;owned\\u0007\\t\""),
            std::string::npos);
  // Messages on standard error too.
  const auto send = murl({"send", "nobody\x1b[2J", "hi"});
  EXPECT_TRUE(send.err.starts_with("murl: no agent named nobody\\x1b[2J (no perch in "))
      << send.err;

  const auto stop = murl({"stop", id});
  EXPECT_EQ(stop.exit_code, 0) << stop.err;
  EXPECT_EQ(stop.out, "stopped " + escaped + "\n");
}

TEST_F(MurlOutputTest, WriteFailuresOnStandardOutput) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kTerminalsAndDevices);
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"list", {"list"}}, {"doctor JSON", {"doctor", "--json"}}, {"help", {"--help"}}};
  const std::string shell_redirect = "exec \"$0\" \"$@\" >/dev/full";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A full disk is an error, named.
    std::vector<std::string> args = {"/bin/sh", "-c", shell_redirect, MURL_EXE};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto full = test_support::run_process(args, {.env = home_.child_env()});
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_EQ(full.err, "murl: error writing standard output: No space left on device\n");
    // A reader that went away is not: murl ends quietly with 141.
    auto closed = murl(c.args, {.stdout_unread = true});
    EXPECT_EQ(closed.exit_code, 141);
    EXPECT_EQ(closed.term_signal, 0);
    EXPECT_EQ(closed.err, "");
  }
  // Standard error cannot name its own failure; the status tells it, also
  // for a usage error whose message was lost.
  auto lost = test_support::run_process({"/bin/sh", "-c", "\"$0\" frob 2>/dev/full", MURL_EXE},
                                        {.env = home_.child_env()});
  EXPECT_EQ(lost.exit_code, 1);
}

}  // namespace
}  // namespace kiv
