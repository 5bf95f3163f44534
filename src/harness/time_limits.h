// How long a case may run, for --report-time and --ensure-time.
//
// Each kind of case has a warning time and a critical time in
// milliseconds, read from its variable as "WARN_MS,CRITICAL_MS":
//
//   RUST_TEST_TIME_UNIT         unit cases         default 50,100
//   RUST_TEST_TIME_INTEGRATION  integration cases  default 500,1000
//   RUST_TEST_TIME_DOCTEST      document cases     default 500,1000
//
// A case of unknown kind gets 60 and 120 seconds, the time after which a
// running case is announced anyway. A reported time at or over the warning
// time is shown in yellow, at or over the critical time in red; with
// --ensure-time a case that passed but ran to its critical time fails.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "harness/environment.h"
#include "harness/test_desc.h"

namespace harness {

using Milliseconds = std::chrono::duration<std::uint64_t, std::milli>;
using ExecTime = std::chrono::duration<double>;

struct TimeThreshold {
  Milliseconds warn;
  Milliseconds critical;  // never below warn
};

struct TimeOptions {
  bool error_on_excess = false;  // --ensure-time
  TimeThreshold unit{Milliseconds(50), Milliseconds(100)};
  TimeThreshold integration{Milliseconds(500), Milliseconds(1000)};
  TimeThreshold doctest{Milliseconds(500), Milliseconds(1000)};

  TimeThreshold threshold_for(TestType type) const;
  bool is_warn(const TestDesc& desc, ExecTime time) const;
  bool is_critical(const TestDesc& desc, ExecTime time) const;
};

// The limits from the environment. A variable that is set but is not two
// whole numbers with the first not above the second gives a message that
// names the variable and quotes its value.
std::expected<TimeOptions, std::string> time_options_from_env(const EnvLookup& env,
                                                              bool error_on_excess);

// Seconds with three decimals and "s", as 0.002s.
std::string format_exec_time(ExecTime time);

}  // namespace harness
