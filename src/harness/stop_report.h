// The stop report: what a failed case leaves in its output.
//
//   thread 'NAME' (OS THREAD ID) panicked at FILE:LINE:COLUMN:
//   FAILURE TEXT
//   note: run with `RUST_BACKTRACE=1` environment variable to display a backtrace
//
// The note comes after the first failure of the whole process only. With
// RUST_BACKTRACE set to a value other than "0", each report instead ends with
// the stack of the throw. A stop that did not come through base::Panic has
// no source position; its first line says so and names the thrown type.
//
// Thread safety: safe from any thread; a report is written with one call, so
// reports of different threads never mix.
#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace harness {

struct StopInfo {
  std::string message;                        // the failure text, if the thrown value has one
  bool has_message = false;                   // false for values that are not exceptions
  std::optional<std::source_location> where;  // only for base::Panic
  std::string type_name;                      // the thrown type, for the stops without a position
};

// Describes the exception being handled. Call only inside a catch block.
StopInfo describe_current_exception();

// Whether the reports carry a stack trace (read once from the environment).
bool stop_reports_show_backtrace();

// Writes the report of `stop` on thread `thread_name` to std::cerr, which
// captures it when the thread runs a captured case.
void write_stop_report(std::string_view thread_name, const StopInfo& stop);

}  // namespace harness
