/*
 * Collects a Result for each finished case, then builds the XML document in one string when the
 * run ends and writes it in a single call. write_result decides which failure text and output to
 * keep; write_run_finish only turns the kept values into elements. The results hold pointers to
 * the descriptors, which must therefore stay alive until the end of the run.
 */
#include "harness/junit_formatter.h"

#include <cstdio>
#include <utility>

#include "harness/report_sections.h"
#include "harness/xml_text.h"

namespace harness {
namespace {

// Gives seconds with six decimals, so 1.5 ms becomes "0.001500". snprintf cuts a longer text to
// the buffer instead of writing past it.
std::string seconds_text(ExecTime time) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", time.count());
  return text;
}

// The class and the name a JUnit consumer groups and shows the case by.
std::pair<std::string_view, std::string_view> class_and_name(const TestDesc& desc) {
  std::string_view name = desc.name;
  switch (desc.test_type) {
    case TestType::kUnitTest: {
      // Splitting at the last "::" keeps nested modules together: "a::b::c" gives the class "a::b"
      // and the name "c". The 2 skips the separator.
      const std::size_t last = name.rfind("::");
      if (last == std::string_view::npos)
        return {"crate", name};
      return {name.substr(0, last), name.substr(last + 2)};
    }
    case TestType::kDocTest: {
      // The split is at the first " - ", so "x.rs - f - g" gives "x.rs" and "f - g"; later dashes
      // stay in the name.
      const std::size_t dash = name.find(" - ");
      if (dash == std::string_view::npos)
        return {"doc", name};
      return {name.substr(0, dash), name.substr(dash + 3)};
    }
    case TestType::kIntegrationTest:
      return {"integration", name};
    case TestType::kUnknown:
      break;
  }
  return {"unknown", name};
}

// Without a line break find returns npos, and substr then takes the whole text, even an empty one.
std::string first_line(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

}  // namespace

IoResult JunitFormatter::write_test_discovered(const TestDesc& desc, std::string_view kind) {
  return write_discovered_line(out_, desc, kind);
}

IoResult JunitFormatter::write_result(const CompletedCase& done, const RunState&) {
  // The time attribute is written for each case, so a case without a measured time, such as an
  // ignored one, counts as zero.
  Result result{.desc = done.desc,
                .result = done.result,
                .time = done.exec_time.value_or(ExecTime::zero()),
                .failure_text = {},
                .output = {}};
  switch (done.result) {
    case CaseResult::kFailed:
      // A note explaining the failure takes precedence over the message the case stopped with.
      result.failure_text = done.failure_note.empty() ? done.stop_message : done.failure_note;
      result.output = done.output;
      break;
    case CaseResult::kTimedOut:
      result.failure_text = "time limit exceeded";
      result.output = done.output;
      break;
    case CaseResult::kOk:
      if (display_output_)
        result.output = done.output;
      break;
    case CaseResult::kIgnored:
      break;
  }
  results_.push_back(std::move(result));
  return {};
}

IoResult JunitFormatter::write_run_finish(const RunState& state) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
  // The number of tests is that of the results collected here, while failures and skipped cases
  // come from the run state. The two agree only if each reported case passed through write_result
  // once.
  doc += "  <testsuite name=\"test\" package=\"test\" id=\"0\" tests=\"" +
         std::to_string(results_.size()) + "\" failures=\"" + std::to_string(state.failed) +
         "\" errors=\"0\" skipped=\"" + std::to_string(state.ignored) + "\" time=\"" +
         seconds_text(state.exec_time.value_or(ExecTime::zero())) + "\">\n";
  for (const Result& r : results_) {
    const auto [class_name, name] = class_and_name(*r.desc);
    doc += "    <testcase classname=\"" + xml_attribute(class_name) + "\" name=\"" +
           xml_attribute(name) + "\" time=\"" + seconds_text(r.time) + "\"";
    std::string body;
    if (r.result == CaseResult::kIgnored) {
      body += "      <skipped";
      if (r.desc->ignore_message)
        body += " message=\"" + xml_attribute(*r.desc->ignore_message) + "\"";
      body += "/>\n";
    } else if (is_failure(r.result)) {
      body += "      <failure type=\"";
      body += r.result == CaseResult::kTimedOut ? "timeout" : "assert";
      // The attribute takes just the first line as a short title; the element's body carries the
      // full text.
      body += "\" message=\"" + xml_attribute(first_line(r.failure_text)) + "\">" +
              xml_text(r.failure_text) + "</failure>\n";
    }
    if (!r.output.empty())
      body += "      <system-out>" + xml_text(r.output) + "</system-out>\n";
    // The body is built first because it decides how the opening tag ends: a passed case without
    // shown output closes itself with "/>", any other content needs a separate end tag.
    doc += body.empty() ? "/>\n" : ">\n" + body + "    </testcase>\n";
  }
  doc += "    <system-out/>\n    <system-err/>\n  </testsuite>\n</testsuites>\n";
  return out_.write_plain(doc);
}

}  // namespace harness
