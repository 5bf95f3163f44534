// End-to-end tests of the murl command: run as a child process on a
// temporary kiv home, its JSON compared with what the library returns for
// the same home.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ops/doctor.h"
#include "ops/list.h"
#include "ops/outcomes.h"
#include "ops/send.h"
#include "ops/stop.h"
#include "store/spool.h"
#include "support/run_process.h"
#include "support/temp_home.h"

namespace kiv {
namespace {

using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempHome;
using test_support::write_file;

template <typename Outcome>
std::string json_line(const Outcome& outcome) {
  return *to_json(outcome) + "\n";
}

class MurlCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.set_env("MURL", "1");
    home_.set_env("LIVE", std::nullopt);
    // A perch that list shows (offline, with a record) and one without.
    write_file(home_.murlery() / "alpha" / "info.json",
               R"({"murl_id":"alpha","started":"s","mode":"m","pid":"none",)"
               R"("session_id":"x","state":"listener"})");
    std::filesystem::create_directories(home_.murlery() / "beta");
  }
  // Runs murl on this home: its variables go to the child, unless the test
  // sets them itself.
  RunResult murl(std::vector<std::string> args, RunOptions options = {}) const {
    args.insert(args.begin(), MURL_EXE);
    for (const auto& [name, value] : home_.child_env())
      options.env.try_emplace(name, value);
    return test_support::run_process(args, options);
  }

  TempHome home_{"kiv"};
};

TEST_F(MurlCliTest, JsonMatchesTheLibrary) {
  auto list = murl({"list", "--json"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out, json_line(list_result(home_.kiv_home(), false, false, false)));
  EXPECT_EQ(list.out.find("\"id\":\"alpha\"") != std::string::npos, true) << list.out;

  // The first doctor run creates the status directory that it then finds;
  // compare runs on the settled home.
  doctor_result(home_.kiv_home(), home_.env(), false);
  auto doctor = murl({"doctor", "--json"});
  EXPECT_EQ(doctor.out, json_line(doctor_result(home_.kiv_home(), home_.env(), false)));

  auto send = murl({"send", "--json", "--from", "me", "beta", "hello", "there"});
  EXPECT_EQ(send.exit_code, 0) << send.err;
  EXPECT_EQ(send.out, json_line(*send_result(home_.kiv_home(), "beta", "me", "hello there")));

  auto stop = murl({"stop", "--json", "beta"});
  EXPECT_EQ(stop.exit_code, 0) << stop.err;
  EXPECT_EQ(stop.out, json_line(*stop_result(home_.kiv_home(), std::string("beta"), false)));
}

TEST_F(MurlCliTest, SendJoinsWordsOrReadsStandardInput) {
  EXPECT_EQ(murl({"send", "beta", "two", "words"}).exit_code, 0);
  auto piped = murl({"send", "--json", "beta"}, {.stdin_text = "  from stdin\n"});
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, "{\"target\":\"beta\",\"status\":\"queued\",\"queued\":true}\n");
  // Both messages are queued, trimmed: "two words" and "from stdin".
  auto stats = spool_stats(Perch(home_.murlery() / "beta"), MissingPerch::Refuse);
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->count, 2);
  EXPECT_EQ(stats->body_chars, 19);
}

TEST_F(MurlCliTest, ErrorsAndExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err_prefix;  // empty: anything
  };
  const Case cases[] = {
      {{}, 2, ""},
      {{"bogus"}, 2, ""},
      {{"list", "--bogus"}, 2, ""},
      {{"stop", "--all", "beta"}, 2, ""},
      {{"stop"}, 1, "murl: stop requires an ID or --all\n"},
      {{"send", "--from", "a\nb", "beta", "hi"},
       1,
       "murl: sender id must not contain a line break\n"},
      {{"--help"}, 0, ""},
      {{"send", "--help"}, 0, ""},
      {{"--version"}, 0, ""},
  };
  for (const auto& c : cases) {
    auto result = murl(c.args);
    std::string shown;
    for (const auto& a : c.args)
      shown += a + " ";
    EXPECT_EQ(result.exit_code, c.exit_code) << shown << result.err;
    if (!c.err_prefix.empty()) {
      EXPECT_EQ(result.err, c.err_prefix) << shown;
    }
    if (c.exit_code != 0) {
      EXPECT_EQ(result.out, "") << shown;
    }
  }
}

TEST_F(MurlCliTest, DoctorWithAFailingCheckExitsOne) {
  // A fresh home lacks the layout directories the doctor expects.
  auto doctor = murl({"doctor"});
  EXPECT_EQ(doctor.exit_code, 1);
  EXPECT_NE(doctor.out.find("kiv layout: missing: "), std::string::npos) << doctor.out;
  for (const char* dir : {"tessels/tracked", "pulses", "logs_latest"}) {
    std::filesystem::create_directories(home_.home() / dir);
  }
  EXPECT_EQ(murl({"doctor", "--json"}).exit_code, 0);
}

TEST_F(MurlCliTest, FatalStopWithoutAnyHome) {
  auto result = murl({"list", "--json"}, {.env = {{"KIV_HOME", std::nullopt},
                                                  {"LOCALAPPDATA", std::nullopt},
                                                  {"USERPROFILE", std::nullopt},
                                                  {"XDG_DATA_HOME", std::nullopt},
                                                  {"HOME", std::nullopt}}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "murl: KIV_HOME, XDG_DATA_HOME or HOME must be set: NotPresent\n");
}

}  // namespace
}  // namespace kiv
