// The terse report: one character per case ("." passed, "i" ignored), and a
// line of its own, "NAME --- FAILED", for each failed case.
//
// Long runs are cut into lines: when the count of result characters written
// reaches 87, and at every further 88 (87, 175, 263, ...), the line ends
// with " REPORTED/TOTAL". A failed case first ends an unfinished line the
// same way. The count runs on across failed cases, so it is not a column.
//
// Thread safety: see formatter.h.
#pragma once

#include "harness/formatter.h"

namespace harness {

class TerseFormatter final : public OutputFormatter {
 public:
  explicit TerseFormatter(Output& out) : out_(out) {}

  IoResult write_discovery_start() override { return {}; }
  IoResult write_test_discovered(const TestDesc& desc, std::string_view kind) override;
  IoResult write_discovery_finish(const DiscoveryState&) override { return {}; }

  IoResult write_run_start(std::size_t test_count,
                           std::optional<std::uint64_t> shuffle_seed) override;
  IoResult write_test_start(const TestDesc&) override { return {}; }
  IoResult write_timeout(const TestDesc& desc, std::chrono::seconds after) override;
  IoResult write_result(const CompletedCase& done, const RunState& state) override;
  IoResult write_run_finish(const RunState& state) override;

 private:
  IoResult write_short_result(std::string_view word, Color color);
  IoResult write_failed(const TestDesc& desc);
  IoResult write_progress();

  Output& out_;
  std::size_t total_ = 0;
  std::size_t reported_ = 0;      // cases whose result is written
  std::size_t result_chars_ = 0;  // "." and "i" written
  bool line_open_ = false;        // the current line holds result characters
};

}  // namespace harness
