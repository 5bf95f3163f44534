// End-to-end tests of the json report: every line parses, and the events,
// their keys and the counts match the run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "harness/harness_fixture_run.h"

namespace {

using namespace harness_test;
using nlohmann::json;

// Runs the harness fixture as a child process with the json format switched on and checks its
// standard output as a stream of events, one JSON object to a line. Each test splits and parses
// the output into a list of events. It then checks them by position where the order is fixed, or
// looks them up by type, event and name where it is not. Whole-object comparisons also catch keys
// that should not be there. Wall-clock times vary from run to run, so they are tested for presence
// or range instead of being compared.
std::vector<json> events_of(const std::string& out) {
  std::vector<json> events;
  for (const std::string& line : lines_of(out)) {
    // The second accept() keeps parse() from throwing on a bad line. The line is reported and left
    // out, and the other lines are still collected.
    EXPECT_TRUE(json::accept(line)) << line;
    if (json::accept(line))
      events.push_back(json::parse(line));
  }
  return events;
}

// The event with `type`, `event` and `name`, or null.
json find_event(const std::vector<json>& events, const std::string& type, const std::string& event,
                const std::string& name = "") {
  // value() supplies "" for an absent key, so suite events, which have no name, can be compared
  // without a throw. An empty `name` argument matches any event of that type and kind, and the
  // first match in output order is returned.
  for (const json& e : events) {
    if (e.value("type", "") == type && e.value("event", "") == event &&
        (name.empty() || e.value("name", "") == name))
      return e;
  }
  return nullptr;
}

TEST(HarnessJsonFormat, EventsAndCountsMatchTheRun) {
  RunResult result = run_unstable({"--format", "json", "--test-threads", "1", "--exact", "passes",
                                   "check_eq_fails", "ignored_with_message", "should_panic_returns",
                                   "prints_and_passes"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 101);
  const std::vector<json> events = events_of(result.out);
  // One suite start, two events for each of the five cases and one suite end: 1 + 2 * 5 + 1 = 12.
  // This has to be an ASSERT, since the fixed indexes below would otherwise read past the end.
  ASSERT_EQ(events.size(), 12u) << result.out;

  // On one thread: the suite's start, each case started then its result in
  // table order, and the suite's end.
  EXPECT_EQ(events.front(), (json{{"type", "suite"}, {"event", "started"}, {"test_count", 5}}));
  // This is the order of the fixture's table, not of the filters on the command line, where
  // "passes" comes first.
  const std::pair<std::string, std::string> per_case[] = {
      {"check_eq_fails", "failed"}, {"ignored_with_message", "ignored"}, {"passes", "ok"},
      {"prints_and_passes", "ok"},  {"should_panic_returns", "failed"},
  };
  // Case i owns events 1 + 2i and 2 + 2i, so i = 0 reads 1 and 2, and i = 4 reads 9 and 10, which
  // leaves 11 for the suite's end. An ignored case gets a started event too.
  for (std::size_t i = 0; i < std::size(per_case); ++i) {
    const auto& [name, outcome] = per_case[i];
    EXPECT_EQ(events[1 + 2 * i], (json{{"type", "test"}, {"event", "started"}, {"name", name}}));
    const json& result_event = events[2 + 2 * i];
    EXPECT_EQ(result_event["type"], "test");
    EXPECT_EQ(result_event["name"], name);
    EXPECT_EQ(result_event["event"], outcome);
    EXPECT_FALSE(result_event.contains("exec_time")) << name;
  }

  // A failure carries its captured output; a passing case's output stays
  // back; an unmet expected stop says so as the message.
  const json failed = find_event(events, "test", "failed", "check_eq_fails");
  EXPECT_NE(
      failed["stdout"].get<std::string>().find("panicked at tests/harness/harness_fixture.cpp:"),
      std::string::npos);
  EXPECT_NE(failed["stdout"].get<std::string>().find("assertion `left == right` failed\n"),
            std::string::npos);
  EXPECT_FALSE(failed.contains("message"));
  EXPECT_FALSE(find_event(events, "test", "ok", "prints_and_passes").contains("stdout"));
  const json unmet = find_event(events, "test", "failed", "should_panic_returns");
  EXPECT_EQ(unmet["message"], "test did not panic as expected");
  EXPECT_FALSE(unmet.contains("stdout"));
  EXPECT_EQ(find_event(events, "test", "ignored", "ignored_with_message"),
            (json{{"type", "test"},
                  {"event", "ignored"},
                  {"name", "ignored_with_message"},
                  {"message", "needs a network"}}));

  // A copy that is not const, so that the run time can be taken out once it has been checked. What
  // remains is compared as a whole object, with 328 - 5 = 323 cases filtered out.
  json finish = events.back();
  ASSERT_TRUE(finish["exec_time"].is_number());
  EXPECT_GE(finish["exec_time"].get<double>(), 0.0);
  finish.erase("exec_time");
  EXPECT_EQ(finish, (json{{"type", "suite"},
                          {"event", "failed"},
                          {"passed", 2},
                          {"failed", 2},
                          {"ignored", 1},
                          {"measured", 0},
                          {"filtered_out", kFixtureCases - 5}}));
}

TEST(HarnessJsonFormat, OptionsAddTheirKeys) {
  RunResult result =
      run_unstable({"--format", "json", "--show-output", "--report-time", "--shuffle-seed", "3",
                    "--exact", "prints_and_passes", "passes"});
  const std::vector<json> events = events_of(result.out);
  EXPECT_EQ(events.front()["shuffle_seed"], 3);
  // The seed shuffles the cases, so their events are found by name. Only the suite's first and
  // last events have a known place.
  const json printed = find_event(events, "test", "ok", "prints_and_passes");
  EXPECT_EQ(printed["stdout"], "hello from a passing case\n");
  EXPECT_TRUE(printed["exec_time"].is_number());
  // A case that printed nothing has no stdout key even with --show-output.
  EXPECT_FALSE(find_event(events, "test", "ok", "passes").contains("stdout"));
  EXPECT_EQ(events.back()["event"], "ok");
  EXPECT_EQ(result.exit_code, 0);
}

TEST(HarnessJsonFormat, ParallelRunStartsEachCaseBeforeItsResult) {
  RunResult result = run_unstable({"--format", "json", "--test-threads", "4", "many_", "wrap_"});
  const std::vector<json> events = events_of(result.out);
  // The filters select the 200 many_ cases and the 100 wrap_ cases. Each has two events, and the
  // suite adds two more, 602 in all.
  ASSERT_EQ(events.size(), 2u + 2 * 300);
  std::set<std::string> started;
  std::size_t passed = 0, failed = 0;
  for (const json& e : events) {
    if (e["type"] != "test")
      continue;
    const std::string name = e["name"];
    if (e["event"] == "started") {
      // insert() reports false for a name already in the set, so a case that starts twice fails
      // here.
      EXPECT_TRUE(started.insert(name).second) << name;
      continue;
    }
    EXPECT_TRUE(started.contains(name)) << name;
    (e["event"] == "ok" ? passed : failed) += 1;
  }
  EXPECT_EQ(passed, 299u);
  EXPECT_EQ(failed, 1u);
  EXPECT_EQ(events.back()["passed"], 299);
  EXPECT_EQ(events.back()["failed"], 1);
}

TEST(HarnessJsonFormat, OutputThatIsNotUtf8StillParses) {
  RunResult result = run_unstable({"--format", "json", "hostile_"});
  const std::vector<json> events = events_of(result.out);
  // One case is selected, so the result event is at index 2, after the suite's start and the
  // case's own start.
  ASSERT_EQ(events.size(), 4u) << result.out;
  const std::string out = events[2]["stdout"];
  // The bell and escape characters come back unchanged, because JSON can carry them as escapes.
  // Bytes that are not UTF-8 cannot stand in a JSON text, and two U+FFFD characters are expected
  // in their place.
  EXPECT_TRUE(
      out.starts_with("markup <a href=\"x\">&amp;</a> 'quoted' bell\x07 esc\x1b[0m cr\r\n"
                      "bad \xEF\xBF\xBD\xEF\xBF\xBD end\n"))
      << out;
  EXPECT_EQ(events[2]["name"], "hostile_<&>\"'");
}

TEST(HarnessJsonFormat, ListingWritesTheDiscoveryEvents) {
  RunResult result =
      run_unstable({"--format", "json", "--list", "--exact", "passes", "ignored_with_message"});
  EXPECT_EQ(result.exit_code, 0);
  // The backslash of the source path is escaped in the text itself.
  EXPECT_NE(result.out.find(R"("source_path":"tests\\harness_fixture")"), std::string::npos)
      << result.out;
  const std::vector<json> events = events_of(result.out);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], (json{{"type", "suite"}, {"event", "discovery"}}));
  // The fixture's spans: line N for its Nth case, columns 4 to 4 + length.
  EXPECT_EQ(events[1], (json{{"type", "test"},
                             {"event", "discovered"},
                             {"name", "ignored_with_message"},
                             {"ignore", true},
                             {"ignore_message", "needs a network"},
                             {"source_path", "tests\\harness_fixture"},
                             {"start_line", 8},
                             {"start_col", 4},
                             {"end_line", 8},
                             {"end_col", 24}}));
  // A case without a message still has the ignore_message key, with an empty string. The end
  // column is 4 + 6 = 10 for the six letters of "passes", as it is 4 + 20 = 24 for
  // "ignored_with_message".
  EXPECT_EQ(events[2]["name"], "passes");
  EXPECT_EQ(events[2]["ignore_message"], "");
  EXPECT_EQ(events[2]["start_line"], 1);
  EXPECT_EQ(events[2]["end_col"], 10);
  EXPECT_EQ(events[3], (json{{"type", "suite"},
                             {"event", "completed"},
                             {"tests", 2},
                             {"benchmarks", 0},
                             {"total", 2},
                             {"ignored", 1}}));
}

}  // namespace
