/*
 * Builds the lines of the pretty report and sends them to an Output held by reference, returning
 * the first failed write. A result line consists of the name, the result word, an optional time
 * and a newline; multithreaded_ decides whether the name goes out when the case starts or together
 * with its result. The listing, the first line and the summary take their wording from the
 * report_sections functions.
 */
#include "harness/pretty_formatter.h"

#include <string>

#include "harness/report_sections.h"

namespace harness {

IoResult PrettyFormatter::write_test_discovered(const TestDesc& desc, std::string_view kind) {
  return write_discovered_line(out_, desc, kind);
}

IoResult PrettyFormatter::write_discovery_finish(const DiscoveryState& state) {
  return write_discovery_counts(out_, state);
}

IoResult PrettyFormatter::write_run_start(std::size_t test_count,
                                          std::optional<std::uint64_t> shuffle_seed) {
  return out_.write_plain(running_line(test_count, shuffle_seed));
}

IoResult PrettyFormatter::write_test_start(const TestDesc& desc) {
  // With several threads, names written at the start would run into each other on one line, so
  // write_result writes the name instead.
  if (multithreaded_)
    return {};
  return write_test_name(desc);
}

IoResult PrettyFormatter::write_timeout(const TestDesc& desc, std::chrono::seconds after) {
  return out_.write_plain("test " + std::string(desc.name) + " has been running for over " +
                          std::to_string(after.count()) + " seconds\n");
}

IoResult PrettyFormatter::write_result(const CompletedCase& done, const RunState&) {
  if (multithreaded_) {
    if (auto written = write_test_name(*done.desc); !written)
      return written;
  }
  if (auto written = write_result_word(done.result); !written)
    return written;
  if (auto written = write_time(done); !written)
    return written;
  return out_.write_plain("\n");
}

IoResult PrettyFormatter::write_run_finish(const RunState& state) {
  return write_run_summary(out_, state);
}

IoResult PrettyFormatter::write_test_name(const TestDesc& desc) {
  return out_.write_plain("test " + std::string(desc.name) + " ... ");
}

IoResult PrettyFormatter::write_result_word(CaseResult result) {
  switch (result) {
    case CaseResult::kOk:
      return out_.write_pretty("ok", Color::kGreen);
    case CaseResult::kFailed:
      return out_.write_pretty("FAILED", Color::kRed);
    case CaseResult::kTimedOut:
      return out_.write_pretty("FAILED (time limit exceeded)", Color::kRed);
    case CaseResult::kIgnored:
      return out_.write_pretty("ignored", Color::kYellow);
  }
  return {};
}

IoResult PrettyFormatter::write_time(const CompletedCase& done) {
  // A case without a measured time, such as an ignored one, shows none even when times are asked
  // for.
  if (!time_options_ || !done.exec_time)
    return {};
  const std::string text = " <" + format_exec_time(*done.exec_time) + ">";
  // The critical limit is tested before the warning limit, so a time that meets both is shown in
  // red.
  if (time_options_->is_critical(*done.desc, *done.exec_time))
    return out_.write_pretty(text, Color::kRed);
  if (time_options_->is_warn(*done.desc, *done.exec_time))
    return out_.write_pretty(text, Color::kYellow);
  return out_.write_plain(text);
}

}  // namespace harness
