/*
 * Turns a recorded command line into help text, a listing or a run, and the outcome into an exit
 * status. lang_start stores the arguments in recorded_args and then calls the body, from which
 * test_main_static reads them back. Errors and a failed run end the process through the exit
 * helpers, so control does not come back to lang_start; help, a listing and a passed run return
 * normally, and lang_start then gives 0.
 */
#include "harness/main.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "harness/cli.h"
#include "harness/console.h"
#include "harness/environment.h"
#include "harness/help.h"
#include "harness/listing.h"
#include "harness/output.h"
#include "harness/stop_report.h"
#include "os/process_setup.h"
#include "os/runtime.h"
#include "os/stack_trace.h"
#include "os/terminal.h"

namespace harness {
namespace {

constexpr int kErrorExitStatus = 101;

// Being a function-local static, the vector is built on first use, so it exists whichever function
// asks first.
std::vector<std::string>& recorded_args() {
  static std::vector<std::string> args;
  return args;
}

[[noreturn]] void exit_with_status(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

[[noreturn]] void exit_with_error(std::string_view message) {
  // Flushed first, so that output already buffered comes out ahead of the error.
  std::fflush(stdout);
  std::fprintf(stderr, "error: %.*s\n", static_cast<int>(message.size()), message.data());
  exit_with_status(kErrorExitStatus);
}

[[noreturn]] void exit_with_io_error(const IoError& error) {
  exit_with_error("io error when listing tests: " + error.debug_form());
}

// Colour is written as ANSI escapes, so a console that is to show it has to
// be told to interpret them; with `auto`, a console that cannot goes without.
bool use_color(const TestOpts& opts) {
  switch (opts.color) {
    case ColorConfig::kAlways:
      kiv::enable_terminal_escapes();
      return true;
    case ColorConfig::kNever:
      return false;
    case ColorConfig::kAuto:
      break;
  }
  // The order matters: the console is switched to escapes only once output is known to be captured
  // and standard output to be a terminal.
  return !opts.nocapture && kiv::stdout_is_terminal() && kiv::enable_terminal_escapes();
}

// --test-threads, else the thread-count variable, else the processors.
std::expected<std::size_t, std::string> thread_count(const TestOpts& opts) {
  if (opts.test_threads)
    return *opts.test_threads;
  if (auto value = process_env(kThreadsVariable)) {
    auto count = parse_whole_number(*value);
    // Zero is refused like text that does not parse, because the scheduler would start no case
    // with 0 threads.
    if (!count || *count == 0) {
      return std::unexpected(std::string(kThreadsVariable) + " is `" + *value +
                             "`, should be a positive integer.");
    }
    return *count;
  }
  return kiv::available_parallelism();
}

}  // namespace

int lang_start(int argc, char** argv, const std::function<void()>& body) {
  auto args = kiv::prepare_process(argc, argv);
  if (!args) {
    std::fprintf(stderr, "error: %s\n", args.error().c_str());
    return kErrorExitStatus;
  }
  recorded_args() = std::move(*args);
  try {
    kiv::ThrowTraceScope trace(stop_reports_show_backtrace());
    body();
  } catch (...) {
    write_stop_report("main", describe_current_exception());
    std::fflush(stdout);
    return kErrorExitStatus;
  }
  return 0;
}

void test_main_static(std::span<const TestDescAndFn> cases) {
  const std::vector<std::string>& args = recorded_args();
  const std::string program = args.empty() ? "..." : args.front();
  // A view of the recorded arguments, not a copy, so the vector must not change while it is in
  // use. The program name in front is dropped.
  std::span<const std::string> arguments(args);
  if (!arguments.empty())
    arguments = arguments.subspan(1);

  CommandLine parsed = parse_command_line(arguments, process_env);
  if (std::holds_alternative<HelpRequest>(parsed)) {
    Output out(stdout, false);
    IoResult written = out.write_plain(usage(program));
    if (written)
      written = out.flush();
    if (!written)
      exit_with_io_error(written.error());
    return;
  }
  if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
    exit_with_error(error->message);
  }
  const TestOpts& opts = std::get<TestOpts>(parsed);
  if (opts.logfile) {
    std::fputs("warning: `--logfile` is deprecated", stderr);
    std::fflush(stderr);
  }
  if (opts.list) {
    if (auto listed = list_tests_console(opts, cases, stdout, use_color(opts)); !listed) {
      exit_with_io_error(listed.error());
    }
    return;
  }
  // Worked out only when cases will run, so a bad thread-count variable stops neither the help nor
  // a listing.
  auto threads = thread_count(opts);
  if (!threads)
    exit_with_error(threads.error());
  auto passed = run_tests_console(
      opts, cases,
      ConsoleConfig{.stream = stdout, .use_color = use_color(opts), .threads = *threads});
  if (!passed)
    exit_with_io_error(passed.error());
  // An error above means that input or output failed; false here means that the run itself did not
  // pass.
  if (!*passed)
    exit_with_status(kErrorExitStatus);
}

}  // namespace harness
