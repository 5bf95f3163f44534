// The shell completions of murl: the bash file completes as a person
// expects, and both files know every command and option that murl's help
// lists, so they cannot fall behind the command line.
// POSIX only: windows_gaps.h, kPosixShells.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

// The directory macro must expand to a string literal, because it is joined to the file name by
// literal concatenation.
const std::string kBashFile = MURL_COMPLETIONS_DIR "/murl.bash";
const std::string kZshFile = MURL_COMPLETIONS_DIR "/_murl";

// The candidates the bash completion offers for the last of `words` (the
// word being typed), sorted, one per line.
std::string complete(const std::vector<std::string>& words, const std::string& kiv_home = "") {
  // Quoting each word keeps an empty one as an element of its own, which is how "nothing typed
  // yet" reaches the completion. A word must not contain a single quote, as that would end the
  // quoting.
  std::string array;
  for (const auto& word : words)
    array += " '" + word + "'";
  // Does by hand what bash does on a Tab press: fills COMP_WORDS and COMP_CWORD, calls _murl and
  // reads COMPREPLY. COMP_CWORD is the last index, so words must not be empty. With no candidates
  // printf still prints its format once, so "nothing offered" comes back as "\n" and not as an
  // empty string.
  const std::string script = "KIV_HOME='" + kiv_home + "'; source '" + kBashFile +
                             "'; COMP_WORDS=(" + array +
                             "); COMP_CWORD=" + std::to_string(words.size() - 1) +
                             "; _murl; printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort";
  auto result = test_support::run_process({"/bin/bash", "-c", script});
  EXPECT_EQ(result.err, "");
  return result.out;
}

TEST(MurlCompletionTest, BashCompletesCommandsOptionsAndColours) {
  struct Case {
    std::vector<std::string> words;
    std::string offered;
  };
  // Expected lists are in byte order because the script sorts with LC_ALL=C; that is why
  // "--version" comes before "-V".
  const Case cases[] = {
      {{"murl", ""},
       "doctor\nhelp\nhistory\nhook\ninbox\nlist\nlisten\nmcp\nring\nsend\nstop\nwhoami\n"},
      {{"murl", "listen", "--"},
       "--address\n--color\n--help\n--json\n--keep-days\n--max-bytes\n--parent\n"},
      {{"murl", "s"}, "send\nstop\n"},
      {{"murl", "-"}, "--color\n--help\n--version\n-V\n"},
      {{"murl", "--color", ""}, "always\nauto\nnever\n"},
      {{"murl", "--color", "never", "l"}, "list\nlisten\n"},
      {{"murl", "list", "--"}, "--color\n--help\n--json\n--live\n--online\n--tessels\n"},
      {{"murl", "send", "--f"}, "--from\n"},
      {{"murl", "stop", "--a"}, "--all\n"},
      {{"murl", "doctor", "--json", "--f"}, "--fix\n"},
      {{"murl", "help", "d"}, "doctor\n"},
      {{"murl", "mcp", "--"}, "--color\n--help\n--id\n"},
      {{"murl", "hook", ""}, "prompt\n"},
      {{"murl", "list", "--color", "al"}, "always\n"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& word : c.words)
      shown += word + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(complete(c.words), c.offered);
  }
}

// Agent ids are the perch directories of the home the environment names;
// completing them creates nothing.
TEST(MurlCompletionTest, BashCompletesAgentIdsWhereOneIsAsked) {
  test_support::TempHome home("kiv");
  for (const char* id : {"alice", "albert", "bob"})
    std::filesystem::create_directories(home.murlery() / id);
  // A plain file beside the perch directories. No expected list below contains it, so only
  // directories may be offered as ids.
  test_support::write_file(home.murlery() / ".registry", "");
  struct Case {
    std::vector<std::string> words;
    std::string offered;
  };
  // Options and their values must be stepped over to find the ID's place: in "inbox --wait 5 a"
  // the 5 belongs to --wait, and "a" is the id being typed.
  const Case cases[] = {
      {{"murl", "send", "al"}, "albert\nalice\n"},
      {{"murl", "send", "alice", "b"}, "\n"},  // the message: nothing offered
      {{"murl", "send", "--to", "b"}, "bob\n"},
      {{"murl", "ring", "--from", "bob", ""}, "albert\nalice\nbob\n"},
      {{"murl", "stop", "b"}, "bob\n"},
      {{"murl", "inbox", "--wait", "5", "a"}, "albert\nalice\n"},
      {{"murl", "listen", "bo"}, "bob\n"},
      {{"murl", "history", ""}, "albert\nalice\nbob\n"},
      {{"murl", "list", ""}, "\n"},
  };
  // The murlery sits directly inside the kiv home, so its parent is the value for KIV_HOME.
  const std::string kiv_home = (home.murlery().parent_path()).string();
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& word : c.words)
      shown += word + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(complete(c.words, kiv_home), c.offered);
  }
}

// The long options in the "Options:" part of a help page.
std::set<std::string> options_in(const std::string& help) {
  std::set<std::string> options;
  // An option counts only at the start of a line indented by two spaces, with or without a short
  // form before it: "-x, --name" yields "--name". Mentions inside running text are passed over.
  const std::regex option(R"(\n  (?:-\w, )?(--[a-z-]+))");
  for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it)
    options.insert((*it)[1]);
  return options;
}

TEST(MurlCompletionTest, BothFilesKnowEveryCommandAndOptionOfTheHelp) {
  const std::string bash = test_support::read_file(kBashFile);
  const std::string zsh = test_support::read_file(kZshFile);
  const auto main_help = test_support::run_process({MURL_EXE, "--help"}).out;
  // At least three spaces must follow the name. This picks out the command table and leaves out
  // example lines, which start with "$", and exit statuses, which start with a digit.
  const std::regex command(R"(\n  ([a-z]+) {3,})");
  std::vector<std::string> commands;
  for (std::sregex_iterator it(main_help.begin(), main_help.end(), command), end; it != end; ++it)
    commands.push_back((*it)[1]);
  // Guards the loops below, which would pass without checking anything if the pattern stopped
  // matching. The number has to be raised when a command is added.
  EXPECT_EQ(commands.size(), 12u) << main_help;
  // The same guard for the option pattern: an empty set would let the next loop pass unseen.
  EXPECT_TRUE(options_in(main_help).contains("--color")) << main_help;
  for (const auto& name : options_in(main_help)) {
    EXPECT_NE(bash.find(name), std::string::npos) << name;
    EXPECT_NE(zsh.find(name), std::string::npos) << name;
  }
  for (const auto& name : commands) {
    SCOPED_TRACE(name);
    EXPECT_NE(bash.find(" " + name), std::string::npos);
    // In the zsh file a command must appear as an opening quote, its name and a colon, as in
    // 'send: for send.
    EXPECT_NE(zsh.find("'" + name + ":"), std::string::npos);
    const auto help = test_support::run_process({MURL_EXE, name, "--help"}).out;
    // Here an option only has to occur somewhere in each file; which command offers it is checked
    // for bash by the case table above.
    for (const auto& option : options_in(help)) {
      EXPECT_NE(bash.find(option), std::string::npos) << option;
      EXPECT_NE(zsh.find(option), std::string::npos) << option;
    }
  }
}

}  // namespace
}  // namespace kiv
