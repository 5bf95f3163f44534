/*
 * Checks that unix_seconds cuts a time point down to whole seconds and raises FatalError for one
 * before the epoch.
 */
#include "home/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "home/fatal_error.h"

namespace kiv {
namespace {

TEST(UnixSeconds, DropsTheFractionAndStopsBeforeTheEpoch) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  EXPECT_EQ(unix_seconds(system_clock::time_point(milliseconds(1999))), 1);
  EXPECT_EQ(unix_seconds(system_clock::time_point{}), 0);
  try {
    // Cut toward zero, -1 ms would pass for second 0.
    unix_seconds(system_clock::time_point(milliseconds(-1)));
    FAIL() << "no stop";
  } catch (const FatalError& stop) {
    EXPECT_TRUE(std::string_view(stop.what()).starts_with("System clock before UNIX epoch: "))
        << stop.what();
  }
}

}  // namespace
}  // namespace kiv
