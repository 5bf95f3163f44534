// End-to-end tests of the murl command: run as a child process on a
// temporary kiv home, its JSON compared with what the library returns for
// the same home, its exit statuses and messages as a shell sees them.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/murl_fixture.h"
#include "ops/doctor.h"
#include "ops/list.h"
#include "ops/outcomes.h"
#include "ops/send.h"
#include "ops/stop.h"
#include "storage/spool.h"
#include "support/windows_gaps.h"

namespace kiv {
namespace {

namespace windows_gaps = test_support::windows_gaps;

namespace fs = std::filesystem;
using test_support::RunResult;
using test_support::write_file;

// The text murl should print for an outcome under --json: the library's own JSON plus one newline,
// so comparisons cover every byte of standard output. The result of to_json is dereferenced
// straight away, so it must hold a value for the outcome passed in.
template <typename Outcome>
std::string json_line(const Outcome& outcome) {
  return *to_json(outcome) + "\n";
}

// Labels a case in failure output. Nothing is quoted, so an empty argument shows only as an extra
// space; the text is for reading and is not run.
std::string shown(const std::vector<std::string>& args) {
  std::string text = "murl";
  for (const auto& a : args)
    text += " " + a;
  return text;
}

// Every test gets its own home with the same two perches, so messages and files left by one test
// do not reach the next.
class MurlCliTest : public test_support::MurlTest {
 protected:
  void SetUp() override {
    // A perch that list shows (offline, with a record) and one without.
    write_file(home_.murlery() / "alpha" / "info.json",
               R"({"murl_id":"alpha","started":"s","mode":"m","pid":"none",)"
               R"("session_id":"x","state":"listener"})");
    // The bare directory is all a send needs to find beta: the message is then queued, where a
    // name without a directory is answered with "no perch".
    fs::create_directories(home_.murlery() / "beta");
  }

  // Counts through the library and not through murl, so the command is not its own witness. A
  // failed read gives -1, which cannot be mistaken for an empty spool; a perch that was never sent
  // to is expected to give 0.
  std::int64_t queued_in(const char* id) const {
    auto stats = spool_stats(Perch(home_.murlery() / id), MissingPerch::Refuse);
    return stats ? stats->count : -1;
  }
};

// Each command runs first as a child and then as a library call on the same home, so the second
// call meets whatever the first one left behind. The comparison holds only for outcomes that do
// not change on repetition.
TEST_F(MurlCliTest, JsonMatchesTheLibrary) {
  auto list = murl({"list", "--json"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out, json_line(list_result(home_.kiv_home(), false, false, false)));
  // Two empty lists would also be equal, so this checks that the list really has alpha in it.
  EXPECT_EQ(list.out.find("\"id\":\"alpha\"") != std::string::npos, true) << list.out;

  // The first doctor run creates the status directory that it then finds;
  // compare runs on the settled home.
  doctor_result(home_.kiv_home(), home_.env(), false);
  auto doctor = murl({"doctor", "--json"});
  // The exit status is left out here because this home still lacks directories the doctor checks
  // for, which makes the run end with 1.
  EXPECT_EQ(doctor.out, json_line(doctor_result(home_.kiv_home(), home_.env(), false)));

  auto send = murl({"send", "--json", "--from", "me", "beta", "hello", "there"});
  EXPECT_EQ(send.exit_code, 0) << send.err;
  // The library call sends as well, so beta is sent the same message twice. The separate words
  // "hello" and "there" must act as the single body "hello there".
  EXPECT_EQ(send.out, json_line(*send_result(home_.kiv_home(), "beta", "me", "hello there")));

  auto stop = murl({"stop", "--json", "beta"});
  EXPECT_EQ(stop.exit_code, 0) << stop.err;
  // By now murl has already stopped beta, so stopping it a second time has to give the same
  // outcome as the first.
  EXPECT_EQ(stop.out, json_line(*stop_result(home_.kiv_home(), std::string("beta"), false)));
}

TEST_F(MurlCliTest, SendJoinsWordsOrReadsStandardInput) {
  EXPECT_EQ(murl({"send", "beta", "two", "words"}).exit_code, 0);
  // No words and a lone "-" both read standard input; a pipe is no person
  // typing, so nothing is said about how to end it.
  for (const auto& args : {std::vector<std::string>{"send", "--json", "beta"},
                           std::vector<std::string>{"send", "--json", "beta", "-"}}) {
    // The two leading spaces and the final newline are there to be trimmed; the character total at
    // the end of the test shows whether they were.
    auto piped = murl(args, {.stdin_text = "  from stdin\n"});
    EXPECT_EQ(piped.exit_code, 0) << shown(args) << piped.err;
    EXPECT_EQ(piped.out, "{\"target\":\"beta\",\"status\":\"queued\",\"queued\":true}\n");
    EXPECT_EQ(piped.err, "");
  }
  // "-" among other words is a word.
  EXPECT_EQ(murl({"send", "beta", "a", "-", "b"}).exit_code, 0);
  // All four are queued, trimmed: "two words", "from stdin" twice, "a - b".
  auto stats = spool_stats(Perch(home_.murlery() / "beta"), MissingPerch::Refuse);
  // Ends the test here if the spool cannot be read, since the lines below dereference stats.
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->count, 4);
  // The total is 34. Without trimming, each of the two piped messages would count 13 characters
  // instead of 10, and the total would be 40.
  EXPECT_EQ(stats->body_chars, 9 + 10 + 10 + 5);
}

TEST_F(MurlCliTest, MessageTypedAtATerminalIsReadWithOneHintOnHowToEndIt) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kTerminalsAndDevices);
  auto typed = murl_at_terminal({"send", "beta"}, {}, "typed by a person\n");
  EXPECT_EQ(typed.exit_code, 0) << typed.err;
  // Standard error is captured apart from the screen, so the hint can be compared whole and a
  // second hint would fail the test.
  EXPECT_EQ(typed.err, "murl: reading the message from standard input; end it with Ctrl-D\n");
  // The screen is searched and not compared, because a terminal can also show the text that was
  // typed.
  EXPECT_NE(typed.screen.find("queued beta\n"), std::string::npos) << typed.screen;
  auto stats = spool_stats(Perch(home_.murlery() / "beta"), MissingPerch::Refuse);
  ASSERT_TRUE(stats.has_value());
  // "typed by a person" is 17 characters; the newline that ended the typed line is not part of the
  // body.
  EXPECT_EQ(stats->body_chars, 17);
}

// All rows run in turn on one home, and the count at the end covers them together. A new row must
// therefore queue nothing for beta, or the last check fails.
TEST_F(MurlCliTest, ExitStatusAndMessages) {
  const std::string commands =
      "murl: commands: send, ring, listen, inbox, history, whoami, list, stop, doctor, mcp, hook, "
      "help; "
      "see 'murl --help'\n";
  const std::string murlery = (home_.home() / "murlery").string();
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // "*": anything
  };
  // An empty args list is murl run bare. In the row with --color never, the option and its value
  // are taken first, so "frob" is still the word judged as the command and the "x" after it goes
  // unmentioned.
  const Case cases[] = {
      // Usage errors: 2, nothing on standard output.
      {{}, 2, "murl: no command given\n" + commands},
      {{"frob"}, 2, "murl: unknown command 'frob'\n" + commands},
      {{"--color", "never", "frob", "x"}, 2, "murl: unknown command 'frob'\n" + commands},
      {{"help", "frob"}, 2, "murl: unknown command 'frob'\n" + commands},
      {{"--bogus"}, 2, "murl: unknown option '--bogus'\nmurl: see 'murl --help'\n"},
      {{"list", "--bogus"}, 2, "murl: unknown option '--bogus'\nmurl: see 'murl list --help'\n"},
      {{"list", "extra"}, 2, "murl: unexpected argument 'extra'\nmurl: see 'murl list --help'\n"},
      {{"stop"}, 2, "murl: stop requires an ID or --all\nmurl: see 'murl stop --help'\n"},
      {{"stop", "--all", "beta"}, 2, "*"},
      {{"send"}, 2, "murl: send needs a TARGET, --to ID or --all\nmurl: see 'murl send --help'\n"},
      {{"--color", "sometimes", "list"}, 2, "*"},
      // The operation refused or the message went nowhere: 1.
      {{"send", "--from", "a\nb", "beta", "hi"},
       1,
       "murl: sender id must not contain a line break\n"},
      {{"send", "nobody", "hi"}, 1, "murl: no agent named nobody (no perch in " + murlery + ")\n"},
      {{"send", "..", "hi"}, 1, "murl: no agent named .. (not a valid agent id)\n"},
      {{"send", "beta", " \t "}, 1, "murl: the message is empty\n"},
      // Help and version.
      {{"--help"}, 0, ""},
      {{"send", "--help"}, 0, ""},
      {{"help"}, 0, ""},
      {{"help", "stop"}, 0, ""},
      {{"--version"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.args));
    auto result = murl(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    // Rows marked "*" leave the wording open, but they still have to meet the status and prefix
    // checks.
    if (c.err != "*") {
      EXPECT_EQ(result.err, c.err);
    }
    // Whatever goes to standard error carries the program's name. Empty text passes because the
    // help and version rows expect none.
    EXPECT_TRUE(result.err.empty() || result.err.starts_with("murl: ")) << result.err;
    // Only failing rows must leave standard output empty; help and version print their text there.
    if (c.exit_code != 0) {
      EXPECT_EQ(result.out, "");
    }
  }
  // Two rows name beta with a bad sender or a blank message, so this shows that both are refused
  // before anything is written to the spool.
  EXPECT_EQ(queued_in("beta"), 0);
}

TEST_F(MurlCliTest, ASendThatReachesNobodyStillPrintsItsOutcomeAsJson) {
  auto result = murl({"send", "--json", "nobody", "hi"});
  EXPECT_EQ(result.exit_code, 1);
  // A script gets the outcome on standard output while the explanation still goes to standard
  // error, so --json does not silence the message for a person.
  EXPECT_EQ(result.out, json_line(SendOutcome{"nobody", SendStatus::NoPerch, false}));
  // Only the start is compared, as the rest is the path of the temporary home.
  EXPECT_TRUE(result.err.starts_with("murl: no agent named nobody (no perch in ")) << result.err;

  // A lone newline trims to nothing, so piped input meets the same empty-message rule as words on
  // the command line.
  result = murl({"send", "--json", "beta"}, {.stdin_text = "\n"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, json_line(SendOutcome{"beta", SendStatus::EmptyMessage, false}));
  EXPECT_EQ(result.err, "murl: the message is empty\n");
}

TEST_F(MurlCliTest, SendSaysWhenAMessageForAnOnlineAgentWaitsInTheSpool) {
  // Online by its ready marker, with no listener in the registry.
  write_file(home_.murlery() / "gamma" / "ready", "");
  auto result = murl({"send", "gamma", "hi"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The plain form reports the status "sent" and adds in brackets that the message is waiting, and
  // why.
  EXPECT_EQ(result.out, "sent gamma (queued: gamma has no registered listener)\n");
  // The JSON form is the outcome's alone.
  result = murl({"send", "--json", "gamma", "hi"});
  // The queued field is false although the message does wait in the spool, as the count below
  // shows; only the plain form mentions the waiting.
  EXPECT_EQ(result.out, "{\"target\":\"gamma\",\"status\":\"sent\",\"queued\":false}\n");
  EXPECT_EQ(queued_in("gamma"), 2);
}

TEST_F(MurlCliTest, ABodyTheTargetWouldNotTakeIsAnErrorEvenInJson) {
  write_file(home_.murlery() / "delta" / "info.json",
             R"({"murl_id":"delta","started":"s","mode":"m","pid":"none",)"
             R"("session_id":"x","state":"listener","max_message_bytes":4})");
  // "hello" is 5 bytes against the limit of 4 in the record above, one byte too many. The same
  // sentence must appear in the plain error and inside the JSON object.
  const std::string said = "message of 5 bytes is longer than delta accepts (4 bytes)";
  auto result = murl({"send", "delta", "hello"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "murl: " + said + "\n");
  result = murl({"send", "--json", "delta", "hello"});
  EXPECT_EQ(result.exit_code, 1);
  // Unlike a send to an unknown agent, which prints an outcome with a status, this refusal prints
  // an error object with a code and a message.
  EXPECT_EQ(result.out, R"({"error":"too_large","message":")" + said + "\"}\n");
  EXPECT_EQ(result.err, "murl: " + said + "\n");
  EXPECT_EQ(queued_in("delta"), 0);
}

TEST_F(MurlCliTest, HelpDocumentsCommandsEnvironmentAndExitStatuses) {
  const auto help = murl({"--help"});
  // The leading newline and two spaces tie an entry to the start of an indented line. The space
  // after a number matters too: "\n  1 " cannot be satisfied by the line for 141.
  for (const char* part : {"Usage: murl [OPTIONS] COMMAND [ARGS...]",
                           "--color WHEN",
                           "Commands:",
                           "\n  send ",
                           "\n  list ",
                           "\n  stop ",
                           "\n  doctor ",
                           "\n  help ",
                           "Environment:",
                           "KIV_HOME",
                           "LOCALAPPDATA",
                           "USERPROFILE",
                           "XDG_DATA_HOME",
                           "HOME/.local/share/kiv",
                           "NO_COLOR",
                           "Exit status:",
                           "\n  0 ",
                           "\n  1 ",
                           "\n  2 ",
                           "\n  141 ",
                           "Examples:",
                           "\n  $ murl send ",
                           "\n  $ murl list",
                           "\n  $ murl stop ",
                           "\n  $ murl doctor",
                           "\n  $ murl help "}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  // `murl help` is --help, for murl and for each command.
  EXPECT_EQ(murl({"help"}).out, help.out);
  // Both spellings of a command's help must print the same text, and that text must name the
  // command in its usage line and in the first line of its example.
  for (const char* command : {"send", "list", "stop", "doctor", "help"}) {
    SCOPED_TRACE(command);
    const auto own = murl({command, "--help"});
    EXPECT_EQ(murl({"help", command}).out, own.out);
    EXPECT_NE(own.out.find(std::string("Usage: murl ") + command), std::string::npos) << own.out;
    EXPECT_NE(own.out.find(std::string("Example:\n  murl ") + command), std::string::npos);
  }
  // The match covers the whole output, so "murl 1.2.3\n" passes while a suffix after the last
  // number or a second line fails.
  EXPECT_TRUE(std::regex_match(murl({"--version"}).out, std::regex(R"(murl \d+\.\d+\.\d+\n)")));
}

TEST_F(MurlCliTest, DoctorWithAFailingCheckExitsOne) {
  // A fresh home lacks the layout directories the doctor expects.
  auto doctor = murl({"doctor"});
  EXPECT_EQ(doctor.exit_code, 1);
  // The pattern allows any number of spaces between the columns, so a change of column width does
  // not break the test.
  EXPECT_TRUE(std::regex_search(doctor.out, std::regex("\nfail +kiv layout +missing: ")))
      << doctor.out;
  EXPECT_TRUE(doctor.out.ends_with(" fail\n")) << doctor.out;
  // With these three directories in place the same home passes, which shows that the missing
  // layout alone caused the failure above.
  for (const char* dir : {"tessels/tracked", "pulses", "logs_latest"}) {
    fs::create_directories(home_.home() / dir);
  }
  EXPECT_EQ(murl({"doctor", "--json"}).exit_code, 0);
}

TEST_F(MurlCliTest, ErrorsNameTheFileTheyCameFrom) {
  // The home is a file: the variable that named it is named.
  const fs::path file = home_.root() / "file";
  write_file(file, "x");
  // The fixture adds the home's variables only where the test has not set them, so this KIV_HOME
  // wins over the usual one.
  auto result = murl({"list"}, {.env = {{"KIV_HOME", file.string()}}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "murl: KIV_HOME names something that is not a directory: " + file.string() + "\n");

  // A directory where the spool should be: the message cannot be queued.
  fs::create_directories(home_.murlery() / "beta" / "spool.db");
  result = murl({"send", "beta", "hi"});
  EXPECT_EQ(result.exit_code, 1);
  const std::string spool = (home_.murlery() / "beta" / "spool.db").string();
  // The message must lead with the target and the spool's path; the cause after the last colon is
  // left open.
  EXPECT_TRUE(result.err.starts_with(
      "murl: could not deliver or queue the message for beta: " + spool + ": "))
      << result.err;
}

TEST_F(MurlCliTest, FatalStopWithoutAnyHome) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kPosixHomeRule);
  // Each variable is listed with no value on purpose. Leaving one out would let the fixture fill
  // it in from the temporary home, and murl would find a home after all.
  auto result = murl({"list", "--json"}, {.env = {{"KIV_HOME", std::nullopt},
                                                  {"LOCALAPPDATA", std::nullopt},
                                                  {"USERPROFILE", std::nullopt},
                                                  {"XDG_DATA_HOME", std::nullopt},
                                                  {"HOME", std::nullopt}}});
  EXPECT_EQ(result.exit_code, 1);
  // Under --json a failure is one error object, a fatal stop's too.
  EXPECT_EQ(result.out,
            R"({"error":"failed","message":"KIV_HOME, XDG_DATA_HOME or HOME must be set: )"
            R"(NotPresent"})"
            "\n");
  EXPECT_EQ(result.err, "murl: KIV_HOME, XDG_DATA_HOME or HOME must be set: NotPresent\n");
}

// Without any of the Windows variables, the home follows the XDG convention;
// HOME points into the test's own directory, never the machine's.
TEST_F(MurlCliTest, HomeFallsBackToTheXdgDataDirectory) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kPosixHomeRule);
  const fs::path user = home_.root() / "user";
  struct Case {
    const char* name;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    fs::path expected;  // empty: no home
  };
  // An absolute XDG_DATA_HOME wins over HOME. An empty or relative one is passed over, so "data"
  // leads to user/.local/share/kiv. A relative HOME does not count either, which leaves the last
  // row without a home.
  const Case cases[] = {
      {"XDG_DATA_HOME", (home_.root() / "data").string(), user.string(),
       home_.root() / "data" / "kiv"},
      {"HOME", std::nullopt, user.string(), user / ".local" / "share" / "kiv"},
      {"empty XDG_DATA_HOME", "", user.string(), user / ".local" / "share" / "kiv"},
      {"relative XDG_DATA_HOME", "data", user.string(), user / ".local" / "share" / "kiv"},
      {"relative HOME", std::nullopt, "user", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Several rows expect the same directory under user. Without this removal, one made by an
    // earlier row would satisfy the directory check of a later one.
    fs::remove_all(user);
    auto result =
        murl({"send", "--json", "nobody", "hi"}, {.env = {{"KIV_HOME", std::nullopt},
                                                          {"LOCALAPPDATA", std::nullopt},
                                                          {"USERPROFILE", std::nullopt},
                                                          {"XDG_DATA_HOME", c.xdg_data_home},
                                                          {"HOME", c.home}}});
    if (c.expected.empty()) {
      EXPECT_EQ(result.err, "murl: KIV_HOME, XDG_DATA_HOME or HOME must be set: NotPresent\n");
      continue;
    }
    // Sending to an unknown agent is a handy probe: its error prints the murlery path, which
    // reveals the home murl chose.
    EXPECT_EQ(result.err, "murl: no agent named nobody (no perch in " +
                              (c.expected / "murlery").string() + ")\n");
    // The send fails, yet the murlery directory must exist afterwards, and nothing in this test
    // creates it.
    EXPECT_TRUE(fs::is_directory(c.expected / "murlery"));
  }
}

}  // namespace
}  // namespace kiv
