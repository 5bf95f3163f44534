/*
 * Prints results as single characters and breaks them into lines by a running count.
 * write_run_start comes first, since it sets the total that write_progress prints. write_result
 * then sends passed and ignored cases to write_short_result, failed and timed-out ones to
 * write_failed; both count the case, and line_open_ tells the latter whether characters still wait
 * for a line end.
 */
#include "harness/terse_formatter.h"

#include <string>

#include "harness/report_sections.h"

namespace harness {
namespace {

// 87 characters before the first cut leave room on a 100-column screen for a
// count like " 11704/12853"; every later line holds 88.
constexpr std::size_t kLineLength = 88;

}  // namespace

IoResult TerseFormatter::write_test_discovered(const TestDesc& desc, std::string_view kind) {
  return write_discovered_line(out_, desc, kind);
}

IoResult TerseFormatter::write_run_start(std::size_t test_count,
                                         std::optional<std::uint64_t> shuffle_seed) {
  total_ = test_count;
  return out_.write_plain(running_line(test_count, shuffle_seed));
}

IoResult TerseFormatter::write_timeout(const TestDesc& desc, std::chrono::seconds after) {
  return out_.write_plain("test " + std::string(desc.name) + " has been running for over " +
                          std::to_string(after.count()) + " seconds\n");
}

IoResult TerseFormatter::write_result(const CompletedCase& done, const RunState&) {
  switch (done.result) {
    case CaseResult::kOk:
      return write_short_result(".", Color::kGreen);
    case CaseResult::kIgnored:
      return write_short_result("i", Color::kYellow);
    case CaseResult::kFailed:
    case CaseResult::kTimedOut:
      return write_failed(*done.desc);
  }
  return {};
}

IoResult TerseFormatter::write_run_finish(const RunState& state) {
  return write_run_summary(out_, state);
}

IoResult TerseFormatter::write_short_result(std::string_view word, Color color) {
  if (auto written = out_.write_pretty(word, color); !written)
    return written;
  // Counted only once the character is written, so a failed write leaves the counts as they were.
  ++reported_;
  ++result_chars_;
  line_open_ = true;
  // The remainder is 87 at 87 and again at 175. Failed cases add nothing to this count, so a line
  // begun after one can be short: with 80 characters before the failure, the next cut comes after
  // 7 more.
  if (result_chars_ % kLineLength == kLineLength - 1)
    return write_progress();
  return {};
}

IoResult TerseFormatter::write_failed(const TestDesc& desc) {
  // Runs before the failed case is counted, so three passes and then a failure in a run of ten
  // print "... 3/10" above the name. After a cut or another failure the line is already closed and
  // no count is repeated.
  if (line_open_) {
    if (auto written = write_progress(); !written)
      return written;
  }
  ++reported_;
  if (auto written = out_.write_plain(std::string(desc.name) + " --- "); !written)
    return written;
  if (auto written = out_.write_pretty("FAILED", Color::kRed); !written)
    return written;
  return out_.write_plain("\n");
}

IoResult TerseFormatter::write_progress() {
  line_open_ = false;
  return out_.write_plain(" " + std::to_string(reported_) + "/" + std::to_string(total_) + "\n");
}

}  // namespace harness
