// The junit report: one JUnit XML document on standard output once the run
// is over, the form continuous-integration servers read.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <testsuites>
//     <testsuite name="test" package="test" id="0" tests="3" failures="1"
//                errors="0" skipped="1" time="0.012">
//       <testcase classname="integration" name="a" time="0.001"/>
//       <testcase classname="integration" name="b" time="0.002">
//         <failure type="assert" message="FIRST LINE">FAILURE TEXT</failure>
//         <system-out>CAPTURED OUTPUT</system-out>
//       </testcase>
//       <testcase classname="integration" name="c" time="0.000"><skipped/></testcase>
//       <system-out/>
//       <system-err/>
//     </testsuite>
//   </testsuites>
//
// One testcase per reported case, in the order they finished. The class
// name follows the case's kind: the module path of a unit case
// ("a::b" of "a::b::c", "crate" without one), the file of a document case
// ("FILE - LINE"), "integration", or "unknown". A case's captured output is
// its system-out when it failed, and with --show-output also when it
// passed; cases' standard error is captured together with their standard
// output, so the suite's system-err stays empty. Every name and text is
// escaped (see xml_text.h).
//
// The suite element needs the totals, so the formatter holds the results
// and writes nothing before the run is over. A listing in this format is
// the plain lines "NAME: test".
//
// Thread safety: see formatter.h.
#pragma once

#include <string>
#include <vector>

#include "harness/formatter.h"

namespace harness {

class JunitFormatter final : public OutputFormatter {
 public:
  JunitFormatter(Output& out, const FormatterSettings& settings)
      : out_(out), display_output_(settings.display_output) {}

  IoResult write_discovery_start() override { return {}; }
  IoResult write_test_discovered(const TestDesc& desc, std::string_view kind) override;
  IoResult write_discovery_finish(const DiscoveryState&) override { return {}; }

  IoResult write_run_start(std::size_t, std::optional<std::uint64_t>) override { return {}; }
  IoResult write_test_start(const TestDesc&) override { return {}; }
  IoResult write_timeout(const TestDesc&, std::chrono::seconds) override { return {}; }
  IoResult write_result(const CompletedCase& done, const RunState& state) override;
  IoResult write_run_finish(const RunState& state) override;

 private:
  // What the document needs of one finished case.
  struct Result {
    const TestDesc* desc;
    CaseResult result;
    ExecTime time;
    std::string failure_text;  // failed cases only
    std::string output;        // empty when not shown
  };

  Output& out_;
  bool display_output_;
  std::vector<Result> results_;
};

}  // namespace harness
