/*
 * Runs the doctor on temporary homes put into a known state and checks the name, status and exact
 * detail text of what it reports. A step with nothing to complain about gives one summary check,
 * such as "stale perches"; for perches, pid files and spools, findings take its place under names
 * such as "perch:" plus the id. The last argument of doctor_result switches fixing on, so several
 * tests run first without it to see that nothing is touched, then with it. The helpers at the top
 * pick checks by the start of their name and fill spools through SQLite directly.
 */
#include "ops/doctor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "storage/spool.h"
#include "storage/sqlite_db.h"
#include "support/child_process.h"
#include "support/loopback_listener.h"
#include "support/ops_fixture.h"
#include "support/registry_rows.h"
#include "support/temp_home.h"
#include "support/windows_gaps.h"

namespace kiv {
namespace {

namespace windows_gaps = test_support::windows_gaps;

namespace fs = std::filesystem;
using test_support::add_agent;
using test_support::agent_ids;
using test_support::column_texts;
using test_support::dead_pid;
using test_support::info_record;
using test_support::LoopbackListener;
using test_support::make_perch;
using test_support::open_db;
using test_support::own_pid;
using test_support::present;
using test_support::refused_port;
using test_support::TempHome;
using test_support::write_file;

// A home with the environment variables the doctor expects, so that only
// the step under test warns.
struct DoctorHome : TempHome {
  explicit DoctorHome(std::string_view below_root = "") : TempHome(below_root) {
    set_env("MURL", "1");
    set_env("LIVE", "1");
  }
};

// Matches the start of the name, so "pid" finds both the summary "pid files" and the single "pid:"
// findings, while a longer prefix picks out one of them.
std::vector<DoctorCheck> checks_named(const DoctorOutcome& outcome, std::string_view prefix) {
  std::vector<DoctorCheck> out;
  for (const auto& c : outcome.checks) {
    if (c.name.starts_with(prefix))
      out.push_back(c);
  }
  return out;
}

// The one check of a step that always produces exactly one.
DoctorCheck only_check(const DoctorOutcome& outcome, std::string_view name) {
  const auto found = checks_named(outcome, name);
  // EXPECT is used because ASSERT cannot stand in a function that returns a value. If nothing was
  // found, the default check lets the caller's comparisons go on without indexing an empty vector.
  EXPECT_EQ(found.size(), 1u) << name;
  return found.empty() ? DoctorCheck{} : found[0];
}

void expect_check(const DoctorCheck& check, std::string_view status, std::string_view detail) {
  EXPECT_EQ(to_string(check.status), status) << check.name;
  EXPECT_EQ(check.detail, detail) << check.name;
}

// Fills a spool with `count` messages whose bodies add up to `chars`
// characters (all in the first body).
void fill_spool(const fs::path& murlery, const std::string& id, int count, std::int64_t chars) {
  const Perch perch(murlery / id);
  // Called for its side effect: it creates the perch and a spool with its messages table, which
  // the inserts below need. Only success is asserted, not the count of 0. A failing ASSERT leaves
  // this helper but not the test that called it.
  ASSERT_TRUE(spool_pending_count(perch, MissingPerch::Create));
  auto db = open_db(perch.spool_file());
  // One transaction for all rows spares a commit for each insert.
  ASSERT_TRUE(db.execute("BEGIN"));
  for (int i = 0; i < count; ++i) {
    auto insert = db.prepare("INSERT INTO messages (from_id, body, created_at) VALUES ('', ?1, 0)");
    ASSERT_TRUE(insert);
    // The first body carries all the characters and the others are empty. For 101 messages and
    // 1536 characters that is one body of 1536 and a hundred of length 0.
    ASSERT_TRUE(
        insert->bind_text(1, std::string(i == 0 ? static_cast<std::size_t>(chars) : 0u, 'x')));
    ASSERT_TRUE(insert->run());
  }
  ASSERT_TRUE(db.execute("COMMIT"));
}

TEST(DoctorTest, FreshHomeGivesEveryCheckItsExactDetail) {
  // The home directory lies below the temporary root and has not been filled, so the layout check
  // fails while the other steps find nothing wrong.
  DoctorHome home("kiv");
  const auto outcome = doctor_result(home.kiv_home(), home.env(), false);

  ASSERT_EQ(outcome.checks.size(), 6u);
  // The order is part of the expectation: checks are compared by position, layout first and spools
  // last.
  const std::pair<const char*, const char*> expected[] = {
      {"kiv layout", "fail"}, {"env vars", "pass"},  {"stale perches", "pass"},
      {"registry", "pass"},   {"pid files", "pass"}, {"spool capacity", "pass"}};
  for (std::size_t i = 0; i < outcome.checks.size(); ++i) {
    EXPECT_EQ(outcome.checks[i].name, expected[i].first);
    EXPECT_EQ(to_string(outcome.checks[i].status), expected[i].second);
  }
  EXPECT_EQ(outcome.checks[0].detail,
            "missing: murlery, tessels/tracked, pulses, status, logs_latest");
  EXPECT_EQ(outcome.checks[1].detail, "$MURL and $LIVE both set");
  EXPECT_EQ(outcome.checks[2].detail, "0 active, 0 stale");
  EXPECT_EQ(outcome.checks[3].detail, "no registry database (normal if never used TCP)");
  EXPECT_EQ(outcome.checks[4].detail, "0 wrapper pid files, all alive");
  EXPECT_EQ(outcome.checks[5].detail, "all spools within limits");
  EXPECT_EQ(outcome.pass_count, 5u);
  EXPECT_EQ(outcome.warn_count, 0u);
  EXPECT_EQ(outcome.fail_count, 1u);
  // Looking for the registry must not create it.
  EXPECT_FALSE(present(home.murlery() / ".registry"));
}

TEST(DoctorTest, LayoutPassesWhenEveryPathExistsAsAnything) {
  DoctorHome home;
  for (const char* dir : {"murlery", "tessels/tracked", "status", "logs_latest"}) {
    fs::create_directories(home.home() / dir);
  }
  // A regular file is enough where the layout names a directory, since only existence is checked.
  write_file(home.home() / "pulses", "a file counts");
  expect_check(only_check(doctor_result(home.kiv_home(), home.env(), false), "kiv layout"), "pass",
               "all subdirectories present at " + home.home().string());

  // The missing names are listed in the fixed order of the layout, with those that exist left out.
  fs::remove(home.home() / "pulses");
  fs::remove(home.home() / "logs_latest");
  expect_check(only_check(doctor_result(home.kiv_home(), home.env(), false), "kiv layout"), "fail",
               "missing: pulses, logs_latest");
}

TEST(DoctorTest, EnvironmentCheckNamesTheMissingVariables) {
  struct Case {
    std::optional<std::string> murl;
    std::optional<std::string> live;
    const char* status;
    const char* detail;
  };
  // Added to the expected detail of the warning rows only, as the passing text carries no hint.
  const char* hint = " (restart Claude Code to re-run the SessionStart hook)";
  // An empty variable counts as set, but one that is not valid UTF-8 counts as missing.
  const Case cases[] = {
      {"x", "", "pass", "$MURL and $LIVE both set"},
      {"x", std::nullopt, "warn", "missing: $LIVE"},
      {std::nullopt, "x", "warn", "missing: $MURL"},
      {std::nullopt, std::nullopt, "warn", "missing: $MURL, $LIVE"},
      {"\xff", "x", "warn", "missing: $MURL"},
  };
  for (const auto& c : cases) {
    // A plain TempHome, because DoctorHome would set both variables itself.
    TempHome home;
    home.set_env("MURL", c.murl);
    home.set_env("LIVE", c.live);
    const auto check = only_check(doctor_result(home.kiv_home(), home.env(), false), "env vars");
    // The string_view makes this a comparison of text; == on two char pointers would compare
    // addresses.
    const std::string detail =
        std::string(c.detail) + (std::string_view(c.status) == "warn" ? hint : "");
    expect_check(check, c.status, detail);
  }
}

TEST(DoctorTest, StalePerchesAreReportedAndTheirReadyRemovedWithFix) {
  DoctorHome home;
  const auto m = home.murlery();
  make_perch(m, "active", true, info_record("listener", own_pid()));
  // Its own process is dead but the parent is this test, and one live process of the two is enough
  // to be active.
  make_perch(m, "parent-alive", true,
             info_record("listener", std::to_string(dead_pid()), std::to_string(own_pid())));
  // Without a ready file a perch counts neither as active nor as stale, which is why the last run
  // reports 2 active and not 3.
  make_perch(m, "not-ready", false);
  // Ready but without an info record, so there is no live process to vouch for it.
  const auto stale = make_perch(m, "stale", true);

  auto report = doctor_result(home.kiv_home(), home.env(), false);
  auto perches = checks_named(report, "perch:");
  ASSERT_EQ(perches.size(), 1u);
  EXPECT_EQ(perches[0].name, "perch:stale");
  expect_check(perches[0], "warn", "stale (pid + parent_pid dead)");
  // The summary check appears only when there is no stale perch to name.
  EXPECT_TRUE(checks_named(report, "stale perches").empty());
  EXPECT_TRUE(present(stale / "ready"));

  // The run that removes the file still warns, as it found the perch stale. Only the run after it
  // passes.
  report = doctor_result(home.kiv_home(), home.env(), true);
  perches = checks_named(report, "perch:");
  ASSERT_EQ(perches.size(), 1u);
  expect_check(perches[0], "warn", "stale -- removed ready file");
  EXPECT_FALSE(present(stale / "ready"));

  expect_check(only_check(doctor_result(home.kiv_home(), home.env(), true), "stale perches"),
               "pass", "2 active, 0 stale");
}

TEST(DoctorTest, ADirectoryNamedReadyIsReportedAndNeverRemoved) {
  // Only a ready file is the agent's marker; a directory of that name may
  // hold anything, and an empty one is no less someone else's.
  for (const bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "empty directory" : "directory with a file");
    DoctorHome home;
    const auto perch = make_perch(home.murlery(), "stuck", false);
    // The empty directory is the harder case: a plain fs::remove would delete it, whereas it would
    // fail on one that holds a file.
    fs::create_directory(perch / "ready");
    if (!empty)
      write_file(perch / "ready" / "inside", "");
    const auto check = only_check(doctor_result(home.kiv_home(), home.env(), true), "perch:stuck");
    EXPECT_EQ(check.status, CheckStatus::Warn);
    EXPECT_TRUE(check.detail.starts_with("stale -- could not remove ready file: ")) << check.detail;
    EXPECT_TRUE(fs::is_directory(perch / "ready"));
  }
}

TEST(DoctorTest, RegistryCheckReadsWithoutChangingTheFile) {
  DoctorHome home;
  const auto registry = home.murlery() / ".registry";
  fs::create_directories(home.murlery());
  {
    // The inner scope closes this connection before the doctor opens the file.
    auto db = open_db(registry);
    ASSERT_TRUE(db.execute("CREATE TABLE other (x)"));
  }
  expect_check(only_check(doctor_result(home.kiv_home(), home.env(), true), "registry"), "pass",
               "empty registry (no agents table)");
  // No table made, journal mode left alone.
  EXPECT_EQ(column_texts(registry, "SELECT name FROM sqlite_master"),
            std::vector<std::string>{"other"});
  // "delete" is SQLite's default mode. A change to WAL would be stored in the file and show up
  // here, even after the doctor's connection is closed.
  EXPECT_EQ(column_texts(registry, "PRAGMA journal_mode"), std::vector<std::string>{"delete"});

  {
    // With the table in place but no rows the check still passes, with a different detail from
    // that of a missing table.
    auto db = open_db(registry);
    ASSERT_TRUE(
        db.execute("CREATE TABLE agents (id TEXT PRIMARY KEY, address TEXT NOT NULL, "
                   "pid INTEGER NOT NULL, started TEXT NOT NULL)"));
  }
  expect_check(only_check(doctor_result(home.kiv_home(), home.env(), true), "registry"), "pass",
               "no entries");
}

TEST(DoctorTest, RegistryThatCannotBeOpenedFails) {
  DoctorHome home;
  // A directory stands where the database file should be, so SQLite cannot open it. This is a
  // failure and not the pass that an absent registry gets.
  fs::create_directories(home.murlery() / ".registry");
  const auto check = only_check(doctor_result(home.kiv_home(), home.env(), false), "registry");
  EXPECT_EQ(check.status, CheckStatus::Fail);
  EXPECT_TRUE(check.detail.starts_with("cannot open registry: ")) << check.detail;
}

TEST(DoctorTest, RegistryRowsAreProbedForProcessAndListener) {
  DoctorHome home;
  const auto m = home.murlery();
  fs::create_directories(m);
  {
    LoopbackListener listener(LoopbackListener::Mode::CloseAtOnce);
    listener.serve();
    // This process serves as the live pid, so the row is healthy as long as the listener answers.
    add_agent(m, "healthy", listener.address(), std::int64_t{own_pid()});
    expect_check(only_check(doctor_result(home.kiv_home(), home.env(), true), "registry"), "pass",
                 "1 entries, all healthy");
    // Proves that the doctor really connected and did not judge the row by its pid alone.
    EXPECT_TRUE(listener.finish().accepted);
  }

  const std::string refused = "127.0.0.1:" + std::to_string(refused_port());
  // The process is alive, but an address that cannot be parsed cannot be reached, so the row
  // counts as stale.
  add_agent(m, "unparsable", "not an address", std::int64_t{own_pid()});
  add_agent(m, "dead", refused, std::int64_t{dead_pid()});
  add_agent(m, "unreadable", refused, std::int64_t{-1});
  // With the listener gone the first row is stale too; the row whose pid
  // is not a process id is skipped.
  expect_check(only_check(doctor_result(home.kiv_home(), home.env(), false), "registry"), "warn",
               "0 alive, 3 stale");
  // All four rows are still there, as the run above had fixing off. The three stale ones are
  // healthy, unparsable and dead.
  EXPECT_EQ(agent_ids(m),
            (std::vector<std::string>{"dead", "healthy", "unparsable", "unreadable"}));

  // Cleaning removes dead processes only; live but unreachable rows stay.
  expect_check(only_check(doctor_result(home.kiv_home(), home.env(), true), "registry"), "warn",
               "0 alive, 3 stale -- cleaned");
  EXPECT_EQ(agent_ids(m), (std::vector<std::string>{"healthy", "unparsable", "unreadable"}));
}

TEST(DoctorTest, RegistryCleaningThatFailsSaysSo) {
  DoctorHome home;
  const auto m = home.murlery();
  fs::create_directories(m);
  add_agent(m, "dead", "127.0.0.1:0", std::int64_t{dead_pid()});
  {
    // The trigger makes every delete fail while reading still works, so the doctor finds the dead
    // row but cannot remove it.
    auto db = open_db(m / ".registry");
    ASSERT_TRUE(db.execute(
        "CREATE TRIGGER keep BEFORE DELETE ON agents BEGIN SELECT RAISE(ABORT, 'kept'); END"));
  }
  const auto check = only_check(doctor_result(home.kiv_home(), home.env(), true), "registry");
  // Cleaning that fails leaves the status at a warning and only changes the detail.
  EXPECT_EQ(check.status, CheckStatus::Warn);
  EXPECT_TRUE(check.detail.starts_with("0 alive, 1 stale -- cleaning failed: ")) << check.detail;
}

TEST(DoctorTest, WrapperPidFilesOfDeadProcessesAreReportedAndRemovedWithFix) {
  DoctorHome home;
  const auto status = home.home() / "status";
  const std::string dead = std::to_string(dead_pid());
  // Files that are not wrapper pid files, or do not hold a pid, count neither way.
  write_file(status / "other.pid", dead);
  // The name starts like a wrapper pid file but has the wrong extension.
  write_file(status / ".tessel-wrapper-1.txt", dead);
  write_file(status / ".tessel-wrapper-2.pid", "abc");
  write_file(status / ".tessel-wrapper-3.pid", "-1");
  // This is 2^32, one more than an unsigned 32-bit number can hold, so it is not taken as a pid.
  write_file(status / ".tessel-wrapper-4.pid", "4294967296");
  // One leading plus sign is accepted, as file 8 shows, but two are not.
  write_file(status / ".tessel-wrapper-5.pid", "++1");
  write_file(status / ".tessel-wrapper-6.pid", "");
  // The name fits but it is a directory, so there is no pid to read.
  fs::create_directories(status / ".tessel-wrapper-7.pid");
  // The only file of this group that counts. White space around the number is ignored, including
  // the ideographic space U+3000.
  write_file(status / ".tessel-wrapper-8.pid", " +" + std::to_string(own_pid()) + "\u3000\n");
  expect_check(only_check(doctor_result(home.kiv_home(), home.env(), true), "pid files"), "pass",
               "1 wrapper pid files, all alive");

  write_file(status / ".tessel-wrapper-9.pid", dead + "\n");
  // This is 2^32 - 1, the largest value that still fits. It is read as a pid and reported as dead.
  write_file(status / ".tessel-wrapper-10.pid", "4294967295");
  // The short prefix would also catch the summary "pid files", so finding exactly two shows that
  // the summary is absent.
  auto found = checks_named(doctor_result(home.kiv_home(), home.env(), false), "pid");
  // Directory order is not specified, so the findings are sorted by name. As text, "10" comes
  // before "9".
  std::ranges::sort(found, {}, &DoctorCheck::name);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "pid:.tessel-wrapper-10.pid");
  expect_check(found[0], "warn", "dead pid 4294967295");
  EXPECT_EQ(found[1].name, "pid:.tessel-wrapper-9.pid");
  expect_check(found[1], "warn", "dead pid " + dead);

  found =
      checks_named(doctor_result(home.kiv_home(), home.env(), true), "pid:.tessel-wrapper-9.pid");
  ASSERT_EQ(found.size(), 1u);
  expect_check(found[0], "warn", "dead pid " + dead + " -- removed");
  EXPECT_FALSE(present(status / ".tessel-wrapper-9.pid"));
  // This file holds a dead pid too, but its name is not that of a wrapper file, so fixing leaves
  // it alone.
  EXPECT_TRUE(present(status / "other.pid"));
  EXPECT_TRUE(present(status / ".tessel-wrapper-2.pid"));
}

TEST(DoctorTest, SpoolsAboveEitherLimitAreReported) {
  struct Case {
    int count;
    std::int64_t chars;
    const char* detail;  // nullptr: within limits
  };
  // Both limits are themselves allowed: 100 messages and 512000 characters, which is 500 times
  // 1024, still pass. Sizes are divided by 1024 and rounded with ties to even: 1536 is 1.5 and
  // shows as 2KB, while 514560 is 502.5 and shows as 502KB.
  const Case cases[] = {
      {100, 512000, nullptr},
      {101, 1536, "101 messages, 2KB -- consider draining"},
      {1, 512001, "1 messages, 500KB -- consider draining"},
      {1, 512512, "1 messages, 500KB -- consider draining"},  // 500.5: ties go to even
      {1, 514560, "1 messages, 502KB -- consider draining"},  // 502.5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " messages, " << c.chars << " characters");
    // A new home for each row, so the messages of one case do not add to the next.
    DoctorHome home;
    fill_spool(home.murlery(), "agent", c.count, c.chars);
    const auto outcome = doctor_result(home.kiv_home(), home.env(), false);
    if (c.detail == nullptr) {
      expect_check(only_check(outcome, "spool capacity"), "pass", "all spools within limits");
    } else {
      expect_check(only_check(outcome, "spool:agent"), "warn", c.detail);
      // The finding for the single spool replaces the summary.
      EXPECT_TRUE(checks_named(outcome, "spool capacity").empty());
    }
  }
}

TEST(DoctorTest, PerchNameThatIsNotUnicodeIsCheckedInPlace) {
  KIV_SKIP_ON_WINDOWS(windows_gaps::kBytesThatAreNotUtf8);
  DoctorHome home;
  // The byte 0xFF is not valid UTF-8. In check names it is shown as the replacement character
  // U+FFFD, the bytes EF BF BD, while the directory keeps its raw name.
  const fs::path raw = "bad\xff";
  const auto perch = make_perch(home.murlery(), raw, true);
  {
    // Makes sure the spool and its messages table exist before the insert. The perch is already
    // there, so Refuse does not get in the way.
    ASSERT_TRUE(spool_pending_count(Perch(perch), MissingPerch::Refuse));
    auto db = open_db(perch / "spool.db");
    // The recursive query yields the numbers 1 to 101 and so inserts 101 bodies of one character.
    // That is just over the message limit, and 101 / 1024 rounds to 0KB.
    ASSERT_TRUE(
        db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 101) "
                   "INSERT INTO messages (from_id, body, created_at) SELECT '', 'x', 0 FROM n"));
  }
  const auto outcome = doctor_result(home.kiv_home(), home.env(), false);
  expect_check(only_check(outcome, "perch:bad\xEF\xBF\xBD"), "warn",
               "stale (pid + parent_pid dead)");
  expect_check(only_check(outcome, "spool:bad\xEF\xBF\xBD"), "warn",
               "101 messages, 0KB -- consider draining");
  // The readable name is for display only: no directory of that name may come into being while the
  // real one is checked.
  EXPECT_FALSE(present(home.murlery() / "bad\xEF\xBF\xBD"));
}

TEST(DoctorTest, CountsMatchTheChecks) {
  DoctorHome home;
  // Gives the first of the two expected warnings. The stale perch gives the second, and the
  // incomplete layout gives the one failure.
  home.set_env("LIVE", std::nullopt);
  make_perch(home.murlery(), "stale", true);
  const auto outcome = doctor_result(home.kiv_home(), home.env(), false);
  std::uint32_t pass = 0, warn = 0, fail = 0;
  for (const auto& c : outcome.checks) {
    // Each comparison adds 1 when true and 0 when false.
    pass += c.status == CheckStatus::Pass;
    warn += c.status == CheckStatus::Warn;
    fail += c.status == CheckStatus::Fail;
  }
  // Holds only if every check has one of the three statuses.
  EXPECT_EQ(pass + warn + fail, outcome.checks.size());
  EXPECT_EQ(outcome.pass_count, pass);
  EXPECT_EQ(outcome.warn_count, warn);
  EXPECT_EQ(outcome.fail_count, fail);
  // The fixed numbers keep the test from passing on a report that agrees with itself but lacks the
  // expected findings.
  EXPECT_EQ(warn, 2u);
  EXPECT_EQ(fail, 1u);
}

}  // namespace
}  // namespace kiv
