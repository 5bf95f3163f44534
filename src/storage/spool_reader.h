// Reading a spool back: the pending messages in queue order, a bounded batch
// at a time, and marking the ones handed on as delivered. This is the
// consumer's half of the spool (the agent, or `murl inbox`); senders only
// queue (spool.h).
//
// A batch is read in one short read transaction that has ended when the
// call returns, so nothing is held while the caller prints; marking is one
// UPDATE, a write transaction of its own; `delivered` is the only column
// written. Delivered rows are deleted only by age (delete_delivered_before).
//
// Several readers may drain one spool (a listener, `murl inbox`, a ring
// waiting for its answer): a row belongs to the reader whose mark changed
// it, so the mark reports which of the rows it was given were still
// pending.
//
// Everything in a spool may have been written by someone else: a value that
// is not text, or longer than the caller's limit, is reported absent rather
// than copied.
//
// Thread safety: a connection belongs to one thread at a time (sqlite_db.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/spool.h"
#include "storage/sqlite_db.h"
#include "storage/store_error.h"

namespace kiv {

struct SpooledMessage {
  std::int64_t id = 0;
  std::optional<std::int64_t> created_at;  // absent when not an integer
  std::optional<std::string> from;         // absent: not text, or above the limit
  std::optional<std::string> body;         // absent: not text, or above the limit
  std::string message_id;                  // '' when its sender chose none
  Via via = Via::Spool;                    // rows other programs wrote read as spool
  // Text above the limit (sender or body): the row can be read by a reader
  // with a larger limit, so it is not spoilt, only not for this one.
  bool above_limit = false;
  std::int64_t body_bytes = 0;  // the stored body's length in bytes (0 when not text)
};

struct PendingBatch {
  std::int64_t after_id = 0;        // only rows with a greater id
  std::size_t max_rows = 256;       // at most this many rows
  std::size_t max_value_bytes = 0;  // a longer sender or body reads as absent
  std::size_t max_batch_bytes = 0;  // the batch ends after the row that reaches this
};

// The pending rows (not delivered, not expired at `now` by the same rule as
// spool_pending_count) with an id above `batch.after_id`, in id order. An
// empty result means there are no more.
std::expected<std::vector<SpooledMessage>, StoreError> read_pending_batch(
    SqliteDb& spool, std::int64_t now, const PendingBatch& batch);

// Sets delivered = `now` on those of these rows that are still pending
// (delivered = 0), in one statement, and returns their ids in id order: the
// rows this reader took. At most 32765 ids, SQLite's limit of bound values.
std::expected<std::vector<std::int64_t>, StoreError> mark_delivered(
    SqliteDb& spool, std::span<const std::int64_t> ids, std::int64_t now);

// How one row stands for a reader about to print it.
enum class RowStanding {
  Pending,    // still waiting, and no other row with its message id was delivered
  Duplicate,  // waiting, but another row with its message id was delivered
  Taken,      // delivered meanwhile (another reader's), or gone
};
std::expected<RowStanding, StoreError> row_standing(SqliteDb& spool, std::int64_t id,
                                                    std::string_view message_id);

// Deletes the delivered rows delivered before `cutoff` (Unix seconds);
// rows whose `delivered` is 1 (another reader's flag, no time) go by their
// created_at. Pending rows are never deleted. Returns how many went.
std::expected<std::int64_t, StoreError> delete_delivered_before(SqliteDb& spool,
                                                                std::int64_t cutoff);

// The pending rows a reader with this limit would print (every sender and
// body of at most `max_value_bytes` bytes).
std::expected<std::int64_t, StoreError> readable_pending_count(SqliteDb& spool, std::int64_t now,
                                                               std::size_t max_value_bytes);

// What waits for a reader with this limit, by the same rule: how many rows,
// and their distinct senders ('' for anonymous ones) in the order their
// first row came, at most `max_senders`.
struct WaitingMail {
  std::int64_t count = 0;
  std::vector<std::string> senders;
};
std::expected<WaitingMail, StoreError> readable_pending_senders(SqliteDb& spool, std::int64_t now,
                                                                std::size_t max_value_bytes,
                                                                std::size_t max_senders);

}  // namespace kiv
