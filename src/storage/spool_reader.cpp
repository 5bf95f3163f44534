/*
 * Takes a reader through the pending rows of an open spool: fetch a batch in id order, check how a
 * single row stands, claim ids as delivered, and later delete delivered rows that have aged out.
 * Two further queries only count what waits and name its senders. The state they share is the
 * `delivered` column, where 0 means pending, and reading a batch does not change it, so rows stay
 * pending until mark_delivered claims them. Each function runs on the caller's connection and
 * begins no transaction, so steps that must hold together need one from the caller.
 */
#include "storage/spool_reader.h"

#include <algorithm>
#include <string>

namespace kiv {

// Pages by id: passing the last id seen as `after_id` continues behind it, even while earlier rows
// are still pending. A row with an oversized value is returned, not skipped, with that value
// absent, a flag set and the body's byte length given, so the caller can report it. Expiry is
// inclusive: created at 100 with ttl 50, a row is still read at 150 and no longer at 151.
std::expected<std::vector<SpooledMessage>, StoreError> read_pending_batch(
    SqliteDb& spool, std::int64_t now, const PendingBatch& batch) {
  // The pending rule is spool_pending_count's, so a drain empties exactly
  // what list counts. Oversized and non-text values are turned into NULL by
  // SQLite itself, so they are never copied out; CAST AS BLOB makes LENGTH
  // count bytes rather than characters.
  auto query = spool.prepare_kept(
      "SELECT id, created_at, "
      "CASE WHEN typeof(from_id) = 'text' AND LENGTH(CAST(from_id AS BLOB)) <= ?4 "
      "THEN from_id END, "
      "CASE WHEN typeof(body) = 'text' AND LENGTH(CAST(body AS BLOB)) <= ?4 THEN body END, "
      "CASE WHEN typeof(message_id) = 'text' AND LENGTH(CAST(message_id AS BLOB)) <= 64 "
      "THEN message_id END, via = 'direct', "
      "(typeof(from_id) = 'text' AND LENGTH(CAST(from_id AS BLOB)) > ?4) OR "
      "(typeof(body) = 'text' AND LENGTH(CAST(body AS BLOB)) > ?4), "
      "CASE WHEN typeof(body) = 'text' THEN LENGTH(CAST(body AS BLOB)) ELSE 0 END "
      "FROM messages WHERE delivered = 0 AND "
      "(ttl_seconds <= 0 OR created_at + ttl_seconds >= ?1) AND id > ?2 "
      "ORDER BY id LIMIT ?3");
  if (!query) {
    return std::unexpected(query.error());
  }
  for (const auto& bound :
       {query->bind_int64(1, now), query->bind_int64(2, batch.after_id),
        query->bind_size(3, batch.max_rows), query->bind_size(4, batch.max_value_bytes)}) {
    if (!bound) {
      return std::unexpected(bound.error());
    }
  }
  std::vector<SpooledMessage> rows;
  std::size_t bytes = 0;
  // The budget is tested before a row is fetched, so the last row may overshoot it, and the first
  // is taken whatever its size, or a large message would block the spool. With a budget of 100 and
  // rows of 60 bytes, two come back, 120 bytes in all.
  while (bytes < batch.max_batch_bytes || rows.empty()) {
    auto row = query->step();
    if (!row) {
      return std::unexpected(row.error());
    }
    if (!*row) {
      break;
    }
    auto id = query->column_int64(0);
    if (!id) {
      continue;  // an INTEGER PRIMARY KEY is always an integer; never seen
    }
    // The initialisers follow the column order of the SELECT, so the two must change together. A
    // message id that is not text or exceeds 64 bytes becomes '', the same as having none.
    SpooledMessage message{*id,
                           query->column_int64(1),
                           query->column_text(2),
                           query->column_text(3),
                           query->column_text(4).value_or(""),
                           query->column_int64(5).value_or(0) == 1 ? Via::Direct : Via::Spool,
                           query->column_int64(6).value_or(0) == 1,
                           query->column_int64(7).value_or(0)};
    // Only text copied out counts; a value SQLite turned into NULL adds nothing.
    bytes += (message.from ? message.from->size() : 0) + (message.body ? message.body->size() : 0);
    rows.push_back(std::move(message));
  }
  return rows;
}

// Claims rows and returns the ids this call changed. The `delivered = 0` test sits in the UPDATE
// itself, so when two readers name the same id only one gets it back; an id missing from the
// result was already taken or no longer exists. `now` must not be 0, which would leave the rows
// pending.
std::expected<std::vector<std::int64_t>, StoreError> mark_delivered(
    SqliteDb& spool, std::span<const std::int64_t> ids, std::int64_t now) {
  std::vector<std::int64_t> taken;
  if (ids.empty()) {
    return taken;
  }
  // The ids go as one bound JSON array, so the statement's text is fixed
  // and compiled once per connection, however many there are.
  std::string id_list = "[";
  // Ids 4 and 9 become "[4,9]".
  for (std::size_t i = 0; i < ids.size(); ++i) {
    id_list += (i == 0 ? "" : ",") + std::to_string(ids[i]);
  }
  id_list += "]";
  auto update = spool.prepare_kept(
      "UPDATE messages SET delivered = ?1 WHERE delivered = 0 AND "
      "id IN (SELECT value FROM json_each(?2)) RETURNING id");
  if (!update) {
    return std::unexpected(update.error());
  }
  for (const auto& bound : {update->bind_int64(1, now), update->bind_text(2, id_list)}) {
    if (!bound) {
      return std::unexpected(bound.error());
    }
  }
  for (;;) {
    auto row = update->step();
    if (!row) {
      return std::unexpected(row.error());
    }
    if (!*row) {
      break;
    }
    if (auto id = update->column_int64(0)) {
      taken.push_back(*id);
    }
  }
  // SQLite promises no order for RETURNING rows, so ascending order is made here.
  std::ranges::sort(taken);
  return taken;
}

// A pending row is a Duplicate when another row with the same non-empty message id is already
// delivered. If rows 3 and 7 share an id, 7 is a Duplicate once 3 is delivered, but Pending while
// both wait. The query repeats `message_id != ''` because SQLite uses a partial index only when
// the query implies its condition.
std::expected<RowStanding, StoreError> row_standing(SqliteDb& spool, std::int64_t id,
                                                    std::string_view message_id) {
  // The message-id index (spool.h) keeps the look for a twin cheap.
  auto query = spool.prepare_kept(
      "SELECT delivered = 0, ?2 != '' AND EXISTS (SELECT 1 FROM messages WHERE message_id = ?2 "
      "AND message_id != '' AND delivered != 0 AND id != ?1) FROM messages WHERE id = ?1");
  if (!query) {
    return std::unexpected(query.error());
  }
  for (const auto& bound : {query->bind_int64(1, id), query->bind_text(2, message_id)}) {
    if (!bound) {
      return std::unexpected(bound.error());
    }
  }
  auto row = query->step();
  if (!row) {
    return std::unexpected(row.error());
  }
  // A row that has been deleted counts as taken too.
  if (!*row || query->column_int64(0).value_or(0) == 0) {
    return RowStanding::Taken;
  }
  return query->column_int64(1).value_or(0) == 1 ? RowStanding::Duplicate : RowStanding::Pending;
}

// Ages a row by its delivery time when it has one; the values 1 and below 0 only say that it was
// delivered, so `created_at` stands in. With cutoff 1000, a row delivered at 900 goes, as does one
// marked 1 and created at 950, while one created at 100 but delivered at 1200 stays. Pending rows
// match no branch.
std::expected<std::int64_t, StoreError> delete_delivered_before(SqliteDb& spool,
                                                                std::int64_t cutoff) {
  auto remove = spool.prepare(
      "DELETE FROM messages WHERE (delivered > 1 AND delivered < ?1) OR "
      "(delivered = 1 AND created_at < ?1) OR (delivered < 0 AND created_at < ?1) "
      "RETURNING id");
  if (!remove) {
    return std::unexpected(remove.error());
  }
  if (auto bound = remove->bind_int64(1, cutoff); !bound) {
    return std::unexpected(bound.error());
  }
  std::int64_t count = 0;
  for (;;) {
    auto row = remove->step();
    if (!row) {
      return std::unexpected(row.error());
    }
    if (!*row) {
      return count;
    }
    ++count;
  }
}

namespace {

// The rows a reader with the byte limit ?2 would print at the time ?1.
constexpr std::string_view kReadablePending =
    "delivered = 0 AND (ttl_seconds <= 0 OR created_at + ttl_seconds >= ?1) AND "
    "NOT (typeof(from_id) = 'text' AND LENGTH(CAST(from_id AS BLOB)) > ?2) AND "
    "NOT (typeof(body) = 'text' AND LENGTH(CAST(body AS BLOB)) > ?2)";

}  // namespace

// Narrower than spool_pending_count: rows with an oversized sender or body are left out, while
// values that are not text still count.
std::expected<std::int64_t, StoreError> readable_pending_count(SqliteDb& spool, std::int64_t now,
                                                               std::size_t max_value_bytes) {
  auto query =
      spool.prepare("SELECT COUNT(*) FROM messages WHERE " + std::string(kReadablePending));
  if (!query) {
    return std::unexpected(query.error());
  }
  for (const auto& bound : {query->bind_int64(1, now), query->bind_size(2, max_value_bytes)}) {
    if (!bound) {
      return std::unexpected(bound.error());
    }
  }
  return query->single_int64();
}

// The count covers every waiting row, not just those of the senders listed: for rows from a, b, a
// and `max_senders` 1 it is 3, with a alone named. It arrives on the sender rows, so `max_senders`
// must be at least 1 for it to be read.
std::expected<WaitingMail, StoreError> readable_pending_senders(SqliteDb& spool, std::int64_t now,
                                                                std::size_t max_value_bytes,
                                                                std::size_t max_senders) {
  // One pass: the senders come by their first row (a sender that is not
  // text, or longer than any id, reads as anonymous), and the count rides
  // on each of them.
  auto query = spool.prepare(
      "WITH waiting AS (SELECT id, CASE WHEN typeof(from_id) = 'text' "
      "AND LENGTH(CAST(from_id AS BLOB)) <= 255 THEN from_id ELSE '' END AS sender "
      "FROM messages WHERE " +
      std::string(kReadablePending) +
      ") SELECT (SELECT COUNT(*) FROM waiting), sender FROM waiting "
      "GROUP BY sender ORDER BY MIN(id) LIMIT ?3");
  if (!query) {
    return std::unexpected(query.error());
  }
  for (const auto& bound : {query->bind_int64(1, now), query->bind_size(2, max_value_bytes),
                            query->bind_size(3, max_senders)}) {
    if (!bound) {
      return std::unexpected(bound.error());
    }
  }
  WaitingMail waiting;
  for (;;) {
    auto row = query->step();
    if (!row) {
      return std::unexpected(row.error());
    }
    if (!*row) {
      return waiting;
    }
    // Every row carries the same total, so overwriting it changes nothing.
    waiting.count = query->column_int64(0).value_or(0);
    waiting.senders.push_back(query->column_text(1).value_or(""));
  }
}

}  // namespace kiv
