/*
 * Carries out one run and reports it, from the options to a pass or fail result. It prepares the
 * formatter and the optional log, selects and perhaps shuffles the cases, then gives them to
 * run_cases with callbacks that write each event. RunState gathers the totals that the formatter
 * reads. An I/O error at any of these steps ends the run and is returned.
 */
#include "harness/console.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "harness/capture.h"
#include "harness/formatter.h"
#include "harness/log_file.h"
#include "harness/output.h"
#include "harness/run_state.h"
#include "harness/scheduler.h"
#include "harness/selection.h"
#include "harness/shuffle.h"

namespace harness {

std::expected<bool, IoError> run_tests_console(const TestOpts& opts,
                                               std::span<const TestDescAndFn> table,
                                               const ConsoleConfig& config) {
  // Declared before the formatter, which writes through it, so that it is destroyed after it.
  Output out(config.stream, config.use_color);
  std::unique_ptr<OutputFormatter> formatter =
      make_formatter(opts.format, out,
                     {.multithreaded = config.threads > 1,
                      .display_output = opts.display_output,
                      .time_options = opts.time_options});
  std::optional<LogFile> log;
  if (opts.logfile) {
    // Creating the log before the report starts means that a path that cannot be opened fails
    // before a case has run.
    auto created = LogFile::create(*opts.logfile);
    if (!created)
      return std::unexpected(created.error());
    log.emplace(std::move(*created));
  }
  // Must come before the cases start: a CaptureScope has an effect only through the buffers
  // installed here.
  install_capture();

  const auto started = std::chrono::steady_clock::now();
  Selection selection = select_cases(table, opts);
  // A given seed shuffles even if opts.shuffle is off. Otherwise one is drawn when shuffling is
  // asked for, and the seed used is passed to write_run_start.
  std::optional<std::uint64_t> shuffle_seed = opts.shuffle_seed;
  if (opts.shuffle && !shuffle_seed)
    shuffle_seed = random_shuffle_seed();
  if (shuffle_seed)
    shuffle_in_place(selection.cases, *shuffle_seed);
  RunState state;
  state.total = selection.cases.size();
  state.filtered_out = selection.filtered_out;
  state.display_output = opts.display_output;
  // Each event of the run is flushed as a whole once written: what libtest
  // shows at that moment is on the screen, in one system call.
  const auto shown = [&](IoResult written) { return written ? out.flush() : written; };
  if (auto written = shown(formatter->write_run_start(state.total, shuffle_seed)); !written) {
    return std::unexpected(written.error());
  }

  RunEvents events{
      .starting = [&](const TestDesc& desc) { return shown(formatter->write_test_start(desc)); },
      .long_running =
          [&](const TestDesc& desc) {
            return shown(formatter->write_timeout(desc, config.warn_after));
          },
      .finished = [&](CompletedCase done) -> IoResult {
        // The log is written before the report, so a failed log write returns without showing this
        // result.
        if (log) {
          if (auto written = log->write_result(done); !written)
            return written;
        }
        if (auto written = shown(formatter->write_result(done, state)); !written)
          return written;
        // Comes last because it moves done away, which the log and the formatter still read. The
        // formatter thus sees the state without this case counted.
        state.record(std::move(done));
        return {};
      },
  };
  // Two switches are inverted here: --nocapture clears capture, and --bench without --test, which
  // leaves run_tests false, sets force_ignore.
  ScheduleConfig schedule{.threads = config.threads,
                          .capture = !opts.nocapture,
                          .force_ignore = !opts.run_tests,
                          .fail_fast = opts.fail_fast,
                          .warn_after = config.warn_after,
                          .time_limits = opts.time_options};
  if (auto ran = run_cases(selection.cases, schedule, events); !ran) {
    return std::unexpected(ran.error());
  }

  // Set before write_run_finish, which is given the state. The time spans selection and shuffling
  // as well as the cases.
  state.exec_time = std::chrono::steady_clock::now() - started;
  if (auto written = shown(formatter->write_run_finish(state)); !written) {
    return std::unexpected(written.error());
  }
  // A failing case makes the result false, not an error; the error side carries an IoError.
  return state.failed == 0;
}

}  // namespace harness
