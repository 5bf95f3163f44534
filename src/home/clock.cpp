/*
 * Converts system clock times to whole seconds since the Unix epoch and throws FatalError for
 * earlier ones, so no caller gets a negative number.
 */
#include "home/clock.h"

#include <string>

#include "home/fatal_error.h"

namespace kiv {

std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
  const auto since_epoch = time.time_since_epoch();
  if (since_epoch < std::chrono::system_clock::duration::zero()) {
    // Rounds up, so a clock half a second early reads 1 s, not 0 s.
    throw FatalError(
        "System clock before UNIX epoch",
        "the clock reads " +
            std::to_string(std::chrono::ceil<std::chrono::seconds>(-since_epoch).count()) +
            " s before 1970-01-01T00:00:00Z");
  }
  // duration_cast truncates, which drops the fraction of a positive time.
  return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

std::int64_t unix_now() {
  return unix_seconds(std::chrono::system_clock::now());
}

}  // namespace kiv
