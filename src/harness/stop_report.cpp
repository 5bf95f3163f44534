/*
 * Turns the exception being handled into a StopInfo and prints one as a single block of text. The
 * two steps meet only in that struct: describe_current_exception needs the live exception, while
 * write_stop_report works from the copied text and position. The report ends with the trace, with
 * the note, or with neither.
 */
#include "harness/stop_report.h"

#include <atomic>
#include <exception>
#include <iostream>

#include "base/panic.h"
#include "harness/environment.h"
#include "os/runtime.h"
#include "os/stack_trace.h"

namespace harness {
namespace {

// Shared by all threads: exchange lets only one of them see false, so two cases failing at once
// cannot both print the note.
std::atomic<bool> g_first_stop_noted{false};

std::string position_text(const StopInfo& stop) {
  if (stop.where) {
    return std::string(stop.where->file_name()) + ":" + std::to_string(stop.where->line()) + ":" +
           std::to_string(stop.where->column());
  }
  return "an unknown source position (" + stop.type_name + " thrown)";
}

std::string trace_text() {
  auto frames = kiv::last_throw_trace();
  if (frames.empty())
    return "stack backtrace: not available\n";
  std::string text = "stack backtrace:\n";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::string number = std::to_string(i);
    // Right-aligns the number in four columns: 7 gets three blanks, 12 gets two. The size is
    // tested first because the unsigned subtraction would wrap for a number of five digits.
    text += std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + number + ": " +
            frames[i] + "\n";
  }
  return text;
}

}  // namespace

StopInfo describe_current_exception() {
  StopInfo stop;
  stop.type_name = kiv::current_exception_type_name();
  try {
    // Rethrows to reach the typed handlers; with no exception being handled, this would end the
    // process through std::terminate.
    throw;
  } catch (const base::Panic& panic) {
    stop.message = panic.what();
    stop.has_message = true;
    stop.where = panic.where();
  } catch (const std::exception& e) {
    stop.message = e.what();
    stop.has_message = true;
  } catch (...) {
    // has_message stays false, so a caller can tell this substitute from a text that the value
    // carried.
    stop.message = "the thrown value carries no failure text";
  }
  return stop;
}

bool stop_reports_show_backtrace() {
  static const bool show = [] {
    auto value = process_env(kBacktraceVariable);
    return value && *value != "0";
  }();
  return show;
}

void write_stop_report(std::string_view thread_name, const StopInfo& stop) {
  std::string text = "thread '" + std::string(thread_name) + "' (" +
                     std::to_string(kiv::current_thread_id()) + ") panicked at " +
                     position_text(stop) + ":\n" + stop.message + "\n";
  if (stop_reports_show_backtrace()) {
    text += trace_text();
  } else if (!g_first_stop_noted.exchange(true)) {
    text += "note: run with `" + std::string(kBacktraceVariable) +
            "=1` environment variable to display a backtrace\n";
  }
  std::cerr << text << std::flush;
}

}  // namespace harness
