// The pretty report: one line per case, "test NAME ... RESULT".
//
// With one worker thread the part up to " ... " is written before the case
// starts, so a hanging case can be named by looking at the screen; with
// several, whole lines are written as cases finish. With the times asked
// for, each result of a case that ran is followed by its time, as
// "ok <0.002s>", in yellow from the warning time and in red from the
// critical time (see time_limits.h).
//
// Thread safety: see formatter.h.
#pragma once

#include <optional>

#include "harness/formatter.h"

namespace harness {

class PrettyFormatter final : public OutputFormatter {
 public:
  PrettyFormatter(Output& out, const FormatterSettings& settings)
      : out_(out), multithreaded_(settings.multithreaded), time_options_(settings.time_options) {}

  IoResult write_discovery_start() override { return {}; }
  IoResult write_test_discovered(const TestDesc& desc, std::string_view kind) override;
  IoResult write_discovery_finish(const DiscoveryState& state) override;

  IoResult write_run_start(std::size_t test_count,
                           std::optional<std::uint64_t> shuffle_seed) override;
  IoResult write_test_start(const TestDesc& desc) override;
  IoResult write_timeout(const TestDesc& desc, std::chrono::seconds after) override;
  IoResult write_result(const CompletedCase& done, const RunState& state) override;
  IoResult write_run_finish(const RunState& state) override;

 private:
  IoResult write_test_name(const TestDesc& desc);
  IoResult write_result_word(CaseResult result);
  IoResult write_time(const CompletedCase& done);

  Output& out_;
  bool multithreaded_;
  std::optional<TimeOptions> time_options_;
};

}  // namespace harness
