// What a new user meets on murl's command line: mistakes answered in
// murl's own words with a likely fix, one JSON line per run under --json,
// and text for people that cannot be mistaken for other text.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/murl_fixture.h"
#include "support/windows_gaps.h"

namespace kiv {
namespace {

namespace windows_gaps = test_support::windows_gaps;
namespace fs = std::filesystem;
using nlohmann::json;

// Runs murl on small command lines and judges each run by its exit status, its text and the stream
// that carries it. Mistakes in the command line itself end with 2, while a well-formed request
// that cannot be met ends with 1. Tests of wording also pass the text through has_parser_words(),
// so a parser phrase fails them even when the expected words are there too. Where an agent is
// needed, a directory made by hand under the murlery stands in for one, and no listener has to
// run.
class MurlUsageTest : public test_support::MurlTest {};

// The parser's own phrases, which murl must never show.
bool has_parser_words(const std::string& text) {
  // The search is case-sensitive, so both spellings of "required" are listed. "Value " with its
  // capital and space leaves murl's own "--from needs a value" alone.
  for (const char* phrase : {"Excludes", "required", "REQUIRED", "not in range", "Value ",
                             "ArgumentMismatch", "Could not convert"}) {
    if (text.find(phrase) != std::string::npos)
      return true;
  }
  return false;
}

TEST_F(MurlUsageTest, MistakesGetMurlsOwnWordsAndAFix) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;  // on standard error
  };
  // The line feed after 'frobnicate' is part of the check: no command is close enough, so the line
  // must end there without a suggestion.
  const Case cases[] = {
      {{"sned", "alice", "hi"}, 2, "unknown command 'sned'; did you mean 'send'?"},
      {{"hlep"}, 2, "did you mean 'help'?"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'\n"},
      {{"send", "--jsn", "alice", "hi"}, 2, "unknown option '--jsn'; did you mean '--json'?"},
      {{"ring", "--timout", "3", "alice", "hi"}, 2, "did you mean '--timeout'?"},
      {{"send", "alice", "-rf"}, 2, "goes after '--': murl send TARGET -- -rf"},
      {{"inbox", "--max-bytes", "abc", "a"}, 2, "N must be a whole number from 1 to 4294967295"},
      {{"inbox", "--max-bytes", "0", "a"}, 2, "not '0'"},
      {{"inbox", "--wait", "soon", "a"}, 2, "SECONDS must be a number"},
      {{"--color", "purple", "list"}, 2, "WHEN must be always, auto or never, not 'purple'"},
      {{"stop", "--all", "alice"}, 2, "an ID or --all, not both"},
      {{"ring"}, 2, "missing TARGET"},
      {{"send", "--from"}, 2, "--from needs a value"},
      {{"send", "--from", "a", "--from", "b", "x", "y"}, 2, "--from may be given only once"},
      {{"help", "sned"}, 2, "did you mean 'send'?"},
  };
  for (const auto& c : cases) {
    // One-word cases such as {"hlep"} have no args[1], hence the size check.
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const auto run = murl(c.args);
    EXPECT_EQ(run.exit_code, c.status);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_FALSE(has_parser_words(run.err)) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(MurlUsageTest, HelpAndVersion) {
  const auto version = murl({"-V"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, murl({"--version"}).out);
  EXPECT_EQ(version.out.rfind("murl ", 0), 0u);
  // The empty string stands for murl's own help, without a command.
  for (const std::string command : {"", "send", "ring", "stop", "inbox", "history", "whoami"}) {
    SCOPED_TRACE(command);
    const auto help = command.empty() ? murl({"--help"}) : murl({command, "--help"});
    EXPECT_NE(help.out.find("-h, --help"), std::string::npos) << help.out;
    EXPECT_FALSE(has_parser_words(help.out)) << help.out;
  }
  EXPECT_NE(murl({"send", "--help"}).out.find("need --verbatim"), std::string::npos);
}

TEST_F(MurlUsageTest, JsonRunsPrintExactlyOneLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* kind;
  };
  // The --json request must hold even when the rest of the line is wrong, as with `--jsn` in the
  // second case. An empty --from gives ring no sender to receive the answer, which is a failure
  // (1) and not a usage error (2).
  const Case cases[] = {
      {{"stop", "--json"}, 2, "usage"},
      {{"send", "--json", "--jsn", "x"}, 2, "usage"},
      {{"inbox", "--json", "ghost"}, 1, "failed"},
      {{"history", "--json", "ghost"}, 1, "no_perch"},
      {{"ring", "--json", "--from", "", "ghost", "hi"}, 1, "missing_argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const auto run = murl(c.args);
    EXPECT_EQ(run.exit_code, c.status);
    // Asserted before parsing, because json::parse throws on two objects in a row.
    ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    const auto object = json::parse(run.out);
    EXPECT_EQ(object["error"], c.kind);
    EXPECT_FALSE(object["message"].get<std::string>().empty());
  }
  // "--json" after "--" is part of the message, not a request.
  fs::create_directories(home_.murlery() / "dave");
  // The plain-text reply shows that --json was not taken as an option; otherwise this would be a
  // JSON object.
  EXPECT_EQ(murl({"send", "--from", "", "dave", "--", "--json"}).out, "queued dave\n");
}

TEST_F(MurlUsageTest, TextForPeopleCannotPassForOtherText) {
  fs::create_directories(home_.murlery() / "dave");
  // A typed backslash-n and a real line feed, and a right-to-left override
  // that would turn the rest of the line around.
  ASSERT_EQ(murl({"send", "--from", "", "dave"}, {.stdin_text = "a\\nb\nc \xE2\x80\xAE"
                                                                "olleh"})
                .exit_code,
            0);
  // The typed backslash comes out doubled, so `a\nb` is shown as `a\\nb`, while the real line feed
  // after b is shown as `\n`. The bytes E2 80 AE are U+202E, shown by number.
  EXPECT_EQ(murl({"inbox", "dave"}).out, "(anonymous): a\\\\nb\\nc \\u{202e}olleh\n");
}

TEST_F(MurlUsageTest, TablesFitANarrowTerminalAndPipesGetEveryCell) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kTerminalsAndDevices);
  const std::string id = "an-agent-with-a-very-long-identifier-indeed";
  fs::create_directories(home_.murlery() / id);
  // An empty ready file with no info.json gives the state "unknown", which the checks below look
  // for beside the id.
  test_support::write_file(home_.murlery() / id / "ready", "");
  const auto narrow = murl_at_terminal({"list"}, {{"COLUMNS", "40"}});
  ASSERT_FALSE(narrow.timed_out);
  // The other four columns take 7, 7, 6 and 4, and four gaps of two take 8. That leaves 8 of the
  // 40 columns for the id: seven letters and a one-column ellipsis.
  EXPECT_NE(narrow.screen.find("an-agen\xE2\x80\xA6  unknown"), std::string::npos) << narrow.screen;
  EXPECT_EQ(narrow.screen.find(id), std::string::npos) << narrow.screen;
  // Wide enough: nothing is cut.
  EXPECT_NE(murl_at_terminal({"list"}, {{"COLUMNS", "200"}}).screen.find(id), std::string::npos);
  // A pipe and JSON are never shortened.
  const auto piped = murl({"list"}, {.env = {{"COLUMNS", "40"}}});
  // COLUMNS is set here too, so this shows that the variable alone does not shorten a table.
  EXPECT_NE(piped.out.find(id + "  unknown"), std::string::npos) << piped.out;
  EXPECT_NE(murl_at_terminal({"list", "--json"}, {{"COLUMNS", "40"}}).screen.find(id),
            std::string::npos);
}

TEST_F(MurlUsageTest, OneFixMakesAFreshHomePass) {
  home_.set_env("LIVE", "1");
  const auto fixed = murl({"doctor", "--fix", "--json"});
  EXPECT_EQ(fixed.exit_code, 0) << fixed.out;
  // A second run judges what the fix left behind, not what the fixing run said of itself.
  const auto again = json::parse(murl({"doctor", "--json"}).out);
  EXPECT_EQ(again["fail_count"], 0) << again;
  EXPECT_EQ(again["warn_count"], 0) << again;
}

TEST_F(MurlUsageTest, TheTargetIsCheckedBeforeAPersonTypes) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kTerminalsAndDevices);
  // Without a message argument murl would read the text from the terminal, so a missing target has
  // to be reported before that.
  const auto run = murl_at_terminal({"send", "nobody"});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 1);
  // Joined so that the checks hold whichever of the two carries the message.
  const std::string shown = run.screen + run.err;
  EXPECT_NE(shown.find("no agent named nobody"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("reading the message"), std::string::npos) << shown;
}

}  // namespace
}  // namespace kiv
