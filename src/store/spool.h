// The message spool of a perch: murlery/<id>/spool.db, a SQLite database
// with one table `messages`, queued into by senders and drained by the agent
// (not by this program).
//
// Every operation opens its own connection (WAL, busy timeout 5000 ms,
// creating the perch directory, the file and the table when missing, adding
// the `delivered` and `deferred` columns to an older table) and closes it
// before it returns.
//
// Thread safety: safe from any thread and beside other processes; SQLite's
// locking serialises writers.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

#include "store/store_error.h"

namespace kiv {

inline constexpr std::string_view kSpoolFileName = "spool.db";

// Whole seconds since the Unix epoch, the fraction dropped; a clock before
// 1970 is a fatal stop (FatalError "System clock before UNIX epoch: ...").
std::int64_t unix_now();
// The same for a given reading of the clock.
std::int64_t unix_seconds(std::chrono::system_clock::time_point time);

// Messages not delivered and not expired.
std::expected<std::int64_t, StoreError> spool_pending_count(std::string_view id,
                                                            const std::filesystem::path& murlery);
// The same for a perch directory found by listing the murlery (its name may
// not be valid Unicode, so it is not rebuilt from text). A directory that is
// gone by now is an error, never created again.
std::expected<std::int64_t, StoreError> spool_pending_count_at(const std::filesystem::path& perch);

// Queues one message (ttl 0, never expires) and then raises .has-messages.
std::expected<void, StoreError> spool_enqueue(std::string_view target, std::string_view from,
                                              std::string_view body,
                                              const std::filesystem::path& murlery);

struct SpoolStats {
  std::int64_t count;       // every row
  std::int64_t body_chars;  // sum of LENGTH(body), in characters
};
std::expected<SpoolStats, StoreError> spool_stats(std::string_view id,
                                                  const std::filesystem::path& murlery);
// For a listed perch directory, as spool_pending_count_at.
std::expected<SpoolStats, StoreError> spool_stats_at(const std::filesystem::path& perch);

}  // namespace kiv
