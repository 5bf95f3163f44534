/*
 * Turns each report call into one JSON object and writes it at once as a line. The methods start
 * an event, append its fields in the order they should appear, and pass it to write_event. Nothing
 * is remembered between calls except the settings, so counts come from the state passed in.
 */
#include "harness/json_formatter.h"

#include <nlohmann/json.hpp>
#include <string>

namespace harness {
namespace {

// Keys stay in the order they are set, the order the event stream is known
// by; consumers parse the lines, so the order is for the human reader.
using Json = nlohmann::ordered_json;

// An indent of -1 puts the object on one line, and line breaks inside strings are escaped. The
// only raw line break is therefore the one appended here, which is what lets a consumer split the
// stream by lines.
IoResult write_event(Output& out, const Json& event) {
  // Captured output is whatever bytes a case wrote; replacing what is not
  // UTF-8 keeps every line valid JSON instead of failing the report.
  return out.write_plain(event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

// The library reads a braced list as an object only when each element is a pair that starts with a
// string; otherwise it makes an array.
Json event_of(std::string_view type, std::string_view event) {
  return Json{{"type", type}, {"event", event}};
}

}  // namespace

IoResult JsonFormatter::write_discovery_start() {
  return write_event(out_, event_of("suite", "discovery"));
}

IoResult JsonFormatter::write_test_discovered(const TestDesc& desc, std::string_view) {
  Json event = event_of("test", "discovered");
  event["name"] = desc.name;
  event["ignore"] = desc.ignore;
  // A missing message is written as an empty string, unlike in the result event of an ignored
  // case, which leaves the key out.
  event["ignore_message"] = desc.ignore_message.value_or("");
  event["source_path"] = desc.source_file;
  event["start_line"] = desc.start_line;
  event["start_col"] = desc.start_col;
  event["end_line"] = desc.end_line;
  event["end_col"] = desc.end_col;
  return write_event(out_, event);
}

IoResult JsonFormatter::write_discovery_finish(const DiscoveryState& state) {
  Json event = event_of("suite", "completed");
  event["tests"] = state.tests;
  event["benchmarks"] = state.benchmarks;
  // Ignored cases are already counted among the tests, so they are not added: three tests with one
  // ignored give a total of 3.
  event["total"] = state.tests + state.benchmarks;
  event["ignored"] = state.ignored;
  return write_event(out_, event);
}

IoResult JsonFormatter::write_run_start(std::size_t test_count,
                                        std::optional<std::uint64_t> shuffle_seed) {
  Json event = event_of("suite", "started");
  event["test_count"] = test_count;
  // This tests whether a seed is present, not its value, so a seed of 0 is still reported.
  if (shuffle_seed)
    event["shuffle_seed"] = *shuffle_seed;
  return write_event(out_, event);
}

IoResult JsonFormatter::write_test_start(const TestDesc& desc) {
  Json event = event_of("test", "started");
  event["name"] = desc.name;
  return write_event(out_, event);
}

// This is a notice about a case that is still running, not its result. The waiting time is not
// part of the event.
IoResult JsonFormatter::write_timeout(const TestDesc& desc, std::chrono::seconds) {
  Json event = event_of("test", "timeout");
  event["name"] = desc.name;
  return write_event(out_, event);
}

IoResult JsonFormatter::write_result(const CompletedCase& done, const RunState&) {
  const TestDesc& desc = *done.desc;
  // An ignored case did not run, so it returns early, before the fields for time, output and
  // failure.
  if (done.result == CaseResult::kIgnored) {
    Json event = event_of("test", "ignored");
    event["name"] = desc.name;
    if (desc.ignore_message)
      event["message"] = *desc.ignore_message;
    return write_event(out_, event);
  }
  // Timed-out cases count as "failed" here too; the "reason" field below tells them apart.
  const bool passed = done.result == CaseResult::kOk;
  Json event = {{"type", "test"}, {"name", desc.name}, {"event", passed ? "ok" : "failed"}};
  if (report_time_ && done.exec_time)
    event["exec_time"] = done.exec_time->count();
  if ((!passed || display_output_) && !done.output.empty())
    event["stdout"] = done.output;
  // At most one of "reason" and "message" is written, and the time limit wins over a failure note.
  if (done.result == CaseResult::kTimedOut)
    event["reason"] = "time limit exceeded";
  else if (!done.failure_note.empty())
    event["message"] = done.failure_note;
  return write_event(out_, event);
}

IoResult JsonFormatter::write_run_finish(const RunState& state) {
  // Only the failure count decides the outcome, so a run with no cases, or only ignored ones, ends
  // as "ok".
  Json event = event_of("suite", state.failed == 0 ? "ok" : "failed");
  event["passed"] = state.passed;
  event["failed"] = state.failed;
  event["ignored"] = state.ignored;
  event["measured"] = state.measured;
  event["filtered_out"] = state.filtered_out;
  if (state.exec_time)
    event["exec_time"] = state.exec_time->count();
  return write_event(out_, event);
}

}  // namespace harness
