// Unix time as the stores stamp it: whole seconds since
// 1970-01-01T00:00:00Z, a signed 64-bit number.
//
// Thread safety: reads the system clock only; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace kiv {

// The current time, the fraction dropped. A clock that reads before 1970 is
// a fatal stop (FatalError "System clock before UNIX epoch: ...").
std::int64_t unix_now();

// The same for a given reading of the clock.
std::int64_t unix_seconds(std::chrono::system_clock::time_point time);

}  // namespace kiv
