// The message spool of a perch: its spool.db, a SQLite database with one
// table `messages`, queued into by senders and drained by the agent (or by
// `murl inbox`), never by these functions.
//
// Every operation opens its own connection (WAL, busy timeout 5000 ms,
// creating the file and the table when missing, adding the `delivered`,
// `deferred`, `message_id` and `via` columns to an older table) and closes
// it before it returns.
//
// A row's `message_id` is the id its sender chose ('' when none: rows that
// other programs write have none), and `via` says how it came: 'direct' for
// a frame a listener took and journaled, 'spool' for everything else.
// `delivered` is 0 while a message waits, and the Unix time at which a
// reader took it once it did (any other non-zero value also means
// delivered).
//
// Thread safety: safe from any thread and beside other processes; SQLite's
// locking serialises writers.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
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

// How a row came into the spool.
enum class Via { Spool, Direct };

// 'spool' or 'direct', as the `via` column holds it.
std::string_view to_string(Via via);

// One message as a row of `messages` is written.
struct NewMessage {
  std::string_view from;
  std::string_view body;
  std::string_view message_id = {};  // '' when the sender chose none
  Via via = Via::Spool;
};

// Inserts one message on an open spool, created at `now`, ttl 0 (never
// expires), not delivered; for callers that write several rows in one
// transaction of their own. Raises no marker.
std::expected<void, StoreError> insert_message(SqliteDb& db, const NewMessage& message,
                                               std::int64_t now);

// Inserts `messages` on an open spool in one write transaction: all of them
// or, on an error, none. Raises no marker.
std::expected<void, StoreError> insert_messages(SqliteDb& db, std::span<const NewMessage> messages,
                                                std::int64_t now);

// Queues one message (ttl 0, never expires), creating the perch when
// missing; then raises .has-messages in that same perch, unless the row is
// a direct one (its listener has it already).
std::expected<void, StoreError> spool_enqueue(const Perch& perch, const NewMessage& message);
std::expected<void, StoreError> spool_enqueue(const Perch& perch, std::string_view from,
                                              std::string_view body);

struct SpoolStats {
  std::int64_t count;       // every row
  std::int64_t body_chars;  // sum of LENGTH(body), in characters
};
std::expected<SpoolStats, StoreError> spool_stats(const Perch& perch, MissingPerch missing);

}  // namespace kiv
