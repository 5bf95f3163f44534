// The json report: one JSON object per line, the event stream that tools
// driving libtest-style programs read. Nothing else is written, so every
// line of the report parses (unless capture is off and a case prints).
//
//   {"type":"suite","event":"started","test_count":2}
//   {"type":"test","event":"started","name":"a"}
//   {"type":"test","name":"a","event":"ok"}
//   {"type":"test","event":"started","name":"b"}
//   {"type":"test","name":"b","event":"failed","stdout":"..."}
//   {"type":"suite","event":"failed","passed":1,"failed":1,"ignored":0,
//    "measured":0,"filtered_out":0,"exec_time":0.01}
//
// A result event carries "exec_time" (seconds) when the times are asked
// for; "stdout", the captured output, for a failed case and, with
// --show-output, for a passed one; "message" when the case failed for not
// stopping as it was expected to, "reason" when it failed for its time. An
// ignored case's event carries its ignore message. "shuffle_seed" joins the
// first event of a shuffled run. A listing writes a "discovery" event, one
// "discovered" event per case with its descriptor, and a "completed" event
// with the counts. Text that is not UTF-8 gets U+FFFD for each bad part.
//
// Thread safety: see formatter.h.
#pragma once

#include "harness/formatter.h"

namespace harness {

class JsonFormatter final : public OutputFormatter {
 public:
  JsonFormatter(Output& out, const FormatterSettings& settings)
      : out_(out),
        display_output_(settings.display_output),
        report_time_(settings.time_options.has_value()) {}

  IoResult write_discovery_start() override;
  IoResult write_test_discovered(const TestDesc& desc, std::string_view kind) override;
  IoResult write_discovery_finish(const DiscoveryState& state) override;

  IoResult write_run_start(std::size_t test_count,
                           std::optional<std::uint64_t> shuffle_seed) override;
  IoResult write_test_start(const TestDesc& desc) override;
  IoResult write_timeout(const TestDesc& desc, std::chrono::seconds after) override;
  IoResult write_result(const CompletedCase& done, const RunState& state) override;
  IoResult write_run_finish(const RunState& state) override;

 private:
  Output& out_;
  bool display_output_;
  bool report_time_;
};

}  // namespace harness
