// A small program run by the harness, for the harness's end-to-end tests:
// cases that pass, fail in each way a case can stop, are ignored, print,
// expect a stop, and run side by side; plus numbered groups that select many
// cases at once for the terse report's line cutting.
//
//   many_000 .. many_199   200 passing cases
//   wrap_000 .. wrap_099   100 cases; wrap_050 fails
//
// The cases named order_* and cap_* only pass, and late_* only fail in the
// order they are meant to, when run with --test-threads 2 (see each).
//
// Each descriptor names the source "tests\harness_fixture" (a backslash, as
// on Windows, for the reports that must escape it) and a span on line N for
// the Nth entry below: columns 4 to 4 plus the length of the name.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness/check.h"
#include "harness/main.h"
#include "harness/test_desc.h"
#include "os/runtime.h"

namespace {

using namespace std::chrono_literals;
using harness::ShouldPanic;
using harness::TestDescAndFn;

void passes() {}

void check_eq_fails() {
  harness::check_eq(1, 2);
}

void exception_fails() {
  throw std::runtime_error("plain exception text");
}

void int_throw_fails() {
  throw 42;
}

void prints_and_passes() {
  std::cout << "hello from a passing case" << std::endl;
}

void prints_and_fails() {
  std::cout << "to standard output\n";
  std::cerr << "to standard error\n";
  harness::fail("printed, then failed");
}

void wrap_failure() {
  harness::fail("wrap failure");
}

void panics_with_boom() {
  harness::fail("a big boom here");
}

void panics_with_fizzle() {
  harness::fail("fizzle");
}

// Markup, control characters, a carriage return and bytes that are not
// UTF-8, in both the output and the failure text: reports for tools must
// still parse.
constexpr char kHostileText[] =
    "markup <a href=\"x\">&amp;</a> 'quoted' bell\x07 esc\x1b[0m cr\r\n"
    "bad \xff\xfe end";
void hostile_fails() {
  std::cout << kHostileText << "\n";
  harness::fail(kHostileText);
}

// Long enough to pass a short time limit and fail a shorter one.
void sleeps_50ms() {
  std::this_thread::sleep_for(50ms);
}

void thread_bears_case_name() {
  // The system keeps at most 15 bytes of a thread's name.
  harness::check_eq(kiv::current_thread_name(), std::string("thread_bears_ca"));
}

// Two cases that fill their output at the same time; each must see only
// its own lines in its failure report.
void print_many_lines(const char* who) {
  for (int i = 0; i < 200; ++i) {
    std::cout << who << " line " << i << "\n";
    if (i % 20 == 0)
      std::this_thread::yield();
  }
  harness::fail(std::string(who) + " is done");
}
void capture_a() {
  print_many_lines("capture_a");
}
void capture_b() {
  print_many_lines("capture_b");
}

// order_a starts first but finishes after order_b, so a harness that reports
// in finishing order lists order_b first.
std::atomic<bool> g_order_b_done{false};
void order_a_waits() {
  for (int i = 0; i < 200 && !g_order_b_done.load(); ++i)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
}
void order_b_quick() {
  g_order_b_done = true;
}

// late_a starts first but fails after late_b has failed, so a harness that
// lists failures in finishing order lists late_b first.
std::atomic<bool> g_late_b_failed{false};
void late_a_fails_last() {
  for (int i = 0; i < 200 && !g_late_b_failed.load(); ++i)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
  harness::fail("late_a_fails_last is done");
}
void late_b_fails_first() {
  g_late_b_failed = true;
  harness::fail("late_b_fails_first is done");
}

// Six cases that fail when more than two run at once, or when no two ever
// run at the same time.
std::atomic<int> g_in_flight{0};
std::atomic<int> g_peak{0};
void cap_case() {
  int now = ++g_in_flight;
  int peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  harness::check(now <= 2, "now <= 2");
  for (int i = 0; i < 200 && g_peak.load() < 2; ++i)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(20ms);
  --g_in_flight;
  harness::check(g_peak.load() >= 2, "g_peak.load() >= 2");
}

struct CaseEntry {
  std::string name;
  harness::TestFn fn;
  bool ignore = false;
  const char* ignore_message = nullptr;
  ShouldPanic should_panic = ShouldPanic::kNo;
  const char* expected_message = "";
};

std::vector<CaseEntry> case_entries() {
  std::vector<CaseEntry> entries = {
      {"passes", passes},
      {"check_eq_fails", check_eq_fails},
      {"exception_fails", exception_fails},
      {"int_throw_fails", int_throw_fails},
      {"prints_and_passes", prints_and_passes},
      {"prints_and_fails", prints_and_fails},
      {"ignored_case", passes, true},
      {"ignored_with_message", passes, true, "needs a network"},
      {"hostile_<&>\"'", hostile_fails},
      {"sleeps_50ms", sleeps_50ms},
      {"should_panic_stops", panics_with_boom, false, nullptr, ShouldPanic::kYes},
      {"should_panic_returns", passes, false, nullptr, ShouldPanic::kYes},
      {"should_panic_text_matches", panics_with_boom, false, nullptr, ShouldPanic::kYesWithMessage,
       "boom"},
      {"should_panic_text_differs", panics_with_fizzle, false, nullptr,
       ShouldPanic::kYesWithMessage, "boom"},
      {"should_panic_text_from_int", int_throw_fails, false, nullptr, ShouldPanic::kYesWithMessage,
       "boom"},
      {"thread_bears_case_name", thread_bears_case_name},
      {"capture_a", capture_a},
      {"capture_b", capture_b},
      {"order_a_waits", order_a_waits},
      {"order_b_quick", order_b_quick},
  };
  for (int i = 0; i < 6; ++i)
    entries.push_back({"cap_" + std::to_string(i), cap_case});
  char name[16];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(name, sizeof name, "many_%03d", i);
    entries.push_back({name, passes});
  }
  for (int i = 0; i < 100; ++i) {
    std::snprintf(name, sizeof name, "wrap_%03d", i);
    entries.push_back({name, i == 50 ? wrap_failure : passes});
  }
  // Last, so that the source lines of the entries above stay as they were.
  entries.push_back({"late_a_fails_last", late_a_fails_last});
  entries.push_back({"late_b_fails_first", late_b_fails_first});
  return entries;
}

// The table the harness gets: descriptors in ascending order of name, kept
// alive (names included) for the whole run.
const std::vector<TestDescAndFn>& case_table() {
  static const std::vector<CaseEntry> entries = case_entries();
  static const std::vector<TestDescAndFn> table = [] {
    std::vector<TestDescAndFn> built;
    unsigned line = 0;
    for (const CaseEntry& entry : entries) {
      harness::TestDesc desc;
      desc.name = entry.name;
      desc.ignore = entry.ignore;
      if (entry.ignore_message != nullptr)
        desc.ignore_message = entry.ignore_message;
      desc.source_file = "tests\\harness_fixture";
      desc.start_line = desc.end_line = ++line;
      desc.start_col = 4;
      desc.end_col = 4 + static_cast<unsigned>(entry.name.size());
      desc.should_panic = entry.should_panic;
      desc.expected_panic_message = entry.expected_message;
      desc.test_type = harness::TestType::kIntegrationTest;
      built.push_back({desc, entry.fn});
    }
    std::ranges::sort(built, {}, [](const TestDescAndFn& c) { return c.desc.name; });
    return built;
  }();
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  return harness::lang_start(argc, argv, [] { harness::test_main_static(case_table()); });
}
