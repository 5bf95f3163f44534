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

IoResult PrettyFormatter::write_run_start(std::size_t test_count) {
  return out_.write_plain("\nrunning " + std::to_string(test_count) +
                          (test_count == 1 ? " test\n" : " tests\n"));
}

IoResult PrettyFormatter::write_test_start(const TestDesc& desc) {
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
  IoResult word;
  switch (done.result) {
    case CaseResult::kOk:
      word = out_.write_pretty("ok", Color::kGreen);
      break;
    case CaseResult::kFailed:
      word = out_.write_pretty("FAILED", Color::kRed);
      break;
    case CaseResult::kIgnored:
      word = out_.write_pretty("ignored", Color::kYellow);
      break;
  }
  if (!word)
    return word;
  return out_.write_plain("\n");
}

IoResult PrettyFormatter::write_run_finish(const RunState& state) {
  return write_run_summary(out_, state);
}

IoResult PrettyFormatter::write_test_name(const TestDesc& desc) {
  return out_.write_plain("test " + std::string(desc.name) + " ... ");
}

}  // namespace harness
