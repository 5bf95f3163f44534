// The pretty report: one line per case, "test NAME ... RESULT".
//
// With one worker thread the part up to " ... " is written before the case
// starts, so a hanging case can be named by looking at the screen; with
// several, whole lines are written as cases finish.
//
// Thread safety: see formatter.h.
#pragma once

#include "harness/formatter.h"

namespace harness {

class PrettyFormatter final : public OutputFormatter {
 public:
  PrettyFormatter(Output& out, bool multithreaded) : out_(out), multithreaded_(multithreaded) {}

  IoResult write_discovery_start() override { return {}; }
  IoResult write_test_discovered(const TestDesc& desc, std::string_view kind) override;
  IoResult write_discovery_finish(const DiscoveryState& state) override;

  IoResult write_run_start(std::size_t test_count) override;
  IoResult write_test_start(const TestDesc& desc) override;
  IoResult write_timeout(const TestDesc& desc, std::chrono::seconds after) override;
  IoResult write_result(const CompletedCase& done, const RunState& state) override;
  IoResult write_run_finish(const RunState& state) override;

 private:
  IoResult write_test_name(const TestDesc& desc);

  Output& out_;
  bool multithreaded_;
};

}  // namespace harness
