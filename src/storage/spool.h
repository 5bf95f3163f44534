// The message spool of a perch: its spool.db, a SQLite database with one
// table `messages`, queued into by senders and drained by the agent (or by
// `murl inbox`), never by these functions.
//
// Every operation opens its own connection (WAL, busy timeout 5000 ms,
// creating the file and the table when missing, adding the `delivered` and
// `deferred` columns to an older table) and closes it before it returns.
//
// Thread safety: safe from any thread and beside other processes; SQLite's
// locking serialises writers.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "home/home.h"
#include "storage/sqlite_db.h"
#include "storage/store_error.h"

namespace kiv {

// Whether opening a spool may create its missing perch directory. A sender
// may (a perch comes into being with its first message); a reader of a
// directory it just listed may not, or a perch that stop removed meanwhile
// would come back.
enum class MissingPerch { Create, Refuse };

// Opens the perch's spool with the settings and schema above.
std::expected<SqliteDb, StoreError> open_spool(const Perch& perch, MissingPerch missing);

// Messages not delivered and not expired.
std::expected<std::int64_t, StoreError> spool_pending_count(const Perch& perch,
                                                            MissingPerch missing);

// Queues one message (ttl 0, never expires), creating the perch when
// missing, and then raises .has-messages in that same perch.
std::expected<void, StoreError> spool_enqueue(const Perch& perch, std::string_view from,
                                              std::string_view body);

struct SpoolStats {
  std::int64_t count;       // every row
  std::int64_t body_chars;  // sum of LENGTH(body), in characters
};
std::expected<SpoolStats, StoreError> spool_stats(const Perch& perch, MissingPerch missing);

}  // namespace kiv
