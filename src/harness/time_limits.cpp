/*
 * Reads the time limits from the environment and compares run times with them.
 * time_options_from_env starts from the defaults and replaces those whose variable is set, but
 * returns no options at all once a value is malformed. is_warn and is_critical find their pair by
 * the case's type through threshold_for.
 */
#include "harness/time_limits.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "harness/whole_number.h"

namespace harness {
namespace {

// No variable changes this pair.
constexpr TimeThreshold kUnknownThreshold{Milliseconds(60'000), Milliseconds(120'000)};

// Splits at the first comma, so "50,100" gives 50 and 100. A second comma stays in the right-hand
// part, where parse_u64 rejects it, as it does the blank in "50, 100". Equal numbers pass.
std::optional<TimeThreshold> parse_threshold(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos)
    return std::nullopt;
  auto warn = parse_u64(text.substr(0, comma));
  auto critical = parse_u64(text.substr(comma + 1));
  if (!warn || !critical || *warn > *critical)
    return std::nullopt;
  return TimeThreshold{Milliseconds(*warn), Milliseconds(*critical)};
}

}  // namespace

TimeThreshold TimeOptions::threshold_for(TestType type) const {
  switch (type) {
    case TestType::kUnitTest:
      return unit;
    case TestType::kIntegrationTest:
      return integration;
    case TestType::kDocTest:
      return doctest;
    case TestType::kUnknown:
      break;
  }
  return kUnknownThreshold;
}

// Stays true past the critical time, so a caller that tells the two apart has to ask is_critical
// first. With the unit defaults, 0.07 s is a warning only and 0.2 s is both.
bool TimeOptions::is_warn(const TestDesc& desc, ExecTime time) const {
  return time >= threshold_for(desc.test_type).warn;
}

bool TimeOptions::is_critical(const TestDesc& desc, ExecTime time) const {
  return time >= threshold_for(desc.test_type).critical;
}

std::expected<TimeOptions, std::string> time_options_from_env(const EnvLookup& env,
                                                              bool error_on_excess) {
  TimeOptions options;
  options.error_on_excess = error_on_excess;
  // Pairs each name with the member it fills, so the loop writes straight into options and an
  // unset variable leaves the default.
  const std::pair<const char*, TimeThreshold*> variables[] = {
      {"RUST_TEST_TIME_UNIT", &options.unit},
      {"RUST_TEST_TIME_INTEGRATION", &options.integration},
      {"RUST_TEST_TIME_DOCTEST", &options.doctest},
  };
  for (const auto& [name, threshold] : variables) {
    auto value = env(name);
    if (!value)
      continue;
    auto parsed = parse_threshold(*value);
    if (!parsed) {
      return std::unexpected(std::string(name) + " is `" + *value +
                             "`, should be WARN_MS,CRITICAL_MS: two whole numbers of "
                             "milliseconds, the first not above the second.");
    }
    *threshold = *parsed;
  }
  return options;
}

// Rounds to the nearest millisecond: 0.0004 s prints as 0.000s, 1.2346 s as 1.235s.
std::string format_exec_time(ExecTime time) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3fs", time.count());
  return text;
}

}  // namespace harness
