// Waiting for mail without a listener: `murl inbox --wait` looks at the
// spool until a message it would print is there (pending, its sender and
// body text within the byte limit), or the deadline passes.
//
// Thread safety: safe from any thread; opens its own connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>

#include "home/home.h"
#include "storage/store_error.h"

namespace kiv {

// How often the spool is looked at; well inside the quarter second in
// which a waiting inbox promises to see a new message.
inline constexpr std::chrono::milliseconds kInboxWaitPoll{50};

// True as soon as the perch's spool holds a printable pending message;
// false when `deadline` passed without one. The perch must exist.
std::expected<bool, StoreError> wait_for_message(const Perch& perch, std::uint32_t max_bytes,
                                                 std::chrono::steady_clock::time_point deadline);

}  // namespace kiv
