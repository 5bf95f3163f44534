/*
 * Walks the selected cases once, counting them and sending each to the optional log and then to
 * the formatter. The log file is created before the first report line, so a bad path fails before
 * any listing is written. The first error ends the listing and is returned.
 */
#include "harness/listing.h"

#include <memory>
#include <optional>

#include "harness/formatter.h"
#include "harness/log_file.h"
#include "harness/output.h"
#include "harness/run_state.h"
#include "harness/selection.h"

namespace harness {

IoResult list_tests_console(const TestOpts& opts, std::span<const TestDescAndFn> table,
                            std::FILE* stream, bool use_color) {
  Output out(stream, use_color);
  // The formatter refers to `out`, so it is declared after it and destroyed before it.
  std::unique_ptr<OutputFormatter> formatter = make_formatter(opts.format, out, {});
  std::optional<LogFile> log;
  if (opts.logfile) {
    auto created = LogFile::create(*opts.logfile);
    if (!created)
      return std::unexpected(created.error());
    log.emplace(std::move(*created));
  }

  if (auto written = formatter->write_discovery_start(); !written)
    return written;
  DiscoveryState state;
  // Every entry of the table is a case; the harness has no benchmarks.
  constexpr std::string_view kKind = "test";
  for (const SelectedCase& selected : select_cases(table, opts).cases) {
    const TestDesc& desc = selected.test->desc;
    // An ignored case counts in both numbers, so `tests` is the number of all selected cases.
    ++state.tests;
    if (desc.ignore)
      ++state.ignored;
    if (log) {
      if (auto written = log->write_discovered(kKind, desc.name); !written)
        return written;
    }
    if (auto written = formatter->write_test_discovered(desc, kKind); !written)
      return written;
  }
  if (auto written = formatter->write_discovery_finish(state); !written)
    return written;
  // Returning the flush result lets an error that appears only now still fail the listing.
  return out.flush();
}

}  // namespace harness
