// In-process tests of the runner where a child process would not do: the
// notice for a long-running case (its delay is a parameter of the runner,
// shortened here) and the entry that catches a stop escaping the program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>

#include "harness/check.h"
#include "harness/console.h"
#include "harness/main.h"

namespace {

using namespace std::chrono_literals;

std::filesystem::path g_report_path;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Finishes only once the report announces it (or after ten seconds).
void waits_for_its_notice() {
  for (int i = 0; i < 1000; ++i) {
    if (read_file(g_report_path).find("has been running") != std::string::npos)
      return;
    std::this_thread::sleep_for(10ms);
  }
  harness::fail("no notice within ten seconds");
}

// Passes only when the report handed to the system so far ends with the
// line of the case before and this case's own "test NAME ... ".
void sees_its_line_start() {
  const std::string report = read_file(g_report_path);
  harness::check(report.ends_with("test a_quick ... ok\ntest b_sees ... "),
                 "report.ends_with(\"test a_quick ... ok\\ntest b_sees ... \")");
}

void quick() {}

struct Reported {
  std::expected<bool, harness::IoError> passed;
  std::string out;
};

// Runs `table` with its report going to a file that the cases can read.
Reported run_reported(std::span<const harness::TestDescAndFn> table,
                      harness::ConsoleConfig config) {
  g_report_path = std::filesystem::temp_directory_path() /
                  ("harness_console_" + std::to_string(::getpid()) + ".txt");
  config.stream = std::fopen(g_report_path.c_str(), "w");
  if (config.stream == nullptr)
    return {std::unexpected(harness::last_io_error()), ""};
  auto passed = harness::run_tests_console(harness::TestOpts{}, table, config);
  std::fclose(config.stream);
  Reported reported{passed, read_file(g_report_path)};
  std::filesystem::remove(g_report_path);
  return reported;
}

harness::TestDescAndFn make_case(std::string_view name, harness::TestFn fn) {
  harness::TestDescAndFn c{};
  c.desc.name = name;
  c.fn = fn;
  return c;
}

// Byte order, as the listing shows it: upper case before lower case, and
// bytes above 0x7F after all of ASCII; a name twice is not in order.
constexpr harness::TestDescAndFn kA{.desc = {.name = "A"}, .fn = quick};
constexpr harness::TestDescAndFn ka{.desc = {.name = "a"}, .fn = quick};
constexpr harness::TestDescAndFn kE{.desc = {.name = "\xC3\xA9"}, .fn = quick};
constexpr harness::TestDescAndFn kSorted[] = {kA, ka, kE};
constexpr harness::TestDescAndFn kHighFirst[] = {kE, ka};
constexpr harness::TestDescAndFn kTwice[] = {kA, kA};
static_assert(harness::names_ascending(kSorted));
static_assert(!harness::names_ascending(kHighFirst));
static_assert(!harness::names_ascending(kTwice));

TEST(HarnessConsole, LongRunningCaseIsAnnouncedOnceWhenSeveralThreadsRun) {
  const harness::TestDescAndFn table[] = {make_case("a_quick", quick),
                                          make_case("b_slow", waits_for_its_notice)};
  auto [passed, out] = run_reported(table, {.threads = 2, .warn_after = 1s});
  ASSERT_TRUE(passed.has_value());
  EXPECT_TRUE(*passed) << out;
  const std::string notice = "test b_slow has been running for over 1 seconds\n";
  const std::size_t at = out.find(notice);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find(notice, at + 1), std::string::npos) << out;
  EXPECT_EQ(out.find("a_quick has been running"), std::string::npos) << out;
  EXPECT_NE(out.find("test b_slow ... ok\n", at), std::string::npos) << out;
}

TEST(HarnessConsole, OnOneThreadTheLineStartIsOutWhileTheCaseRuns) {
  const harness::TestDescAndFn table[] = {make_case("a_quick", quick),
                                          make_case("b_sees", sees_its_line_start)};
  auto [passed, out] = run_reported(table, {.threads = 1});
  ASSERT_TRUE(passed.has_value());
  EXPECT_TRUE(*passed) << out;
}

TEST(HarnessLangStart, StopEscapingTheBodyIsReportedAndGives101) {
  char name[] = "program";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(harness::lang_start(1, argv, [] {}), 0);

  testing::internal::CaptureStderr();
  int status = harness::lang_start(1, argv, [] { throw std::runtime_error("setup broke"); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 101);
  EXPECT_TRUE(err.starts_with("thread 'main' (")) << err;
  EXPECT_NE(err.find("panicked at an unknown source position (std::runtime_error thrown):\n"
                     "setup broke\n"),
            std::string::npos)
      << err;
}

}  // namespace
