#include "storage/spool_reader.h"

#include <algorithm>
#include <limits>
#include <string>

namespace kiv {

std::expected<std::vector<SpooledMessage>, StoreError> read_pending_batch(
    SqliteDb& spool, std::int64_t now, const PendingBatch& batch) {
  // The pending rule is spool_pending_count's, so a drain empties exactly
  // what list counts. Oversized and non-text values are turned into NULL by
  // SQLite itself, so they are never copied out; CAST AS BLOB makes LENGTH
  // count bytes rather than characters.
  auto query = spool.prepare(
      "SELECT id, created_at, "
      "CASE WHEN typeof(from_id) = 'text' AND LENGTH(CAST(from_id AS BLOB)) <= ?4 "
      "THEN from_id END, "
      "CASE WHEN typeof(body) = 'text' AND LENGTH(CAST(body AS BLOB)) <= ?4 THEN body END, "
      "CASE WHEN typeof(message_id) = 'text' AND LENGTH(CAST(message_id AS BLOB)) <= 64 "
      "THEN message_id END, via = 'direct' "
      "FROM messages WHERE delivered = 0 AND "
      "(ttl_seconds <= 0 OR created_at + ttl_seconds >= ?1) AND id > ?2 "
      "ORDER BY id LIMIT ?3");
  if (!query) {
    return std::unexpected(query.error());
  }
  const auto clamp = [](std::size_t value) {
    return static_cast<std::int64_t>(
        std::min<std::size_t>(value, std::numeric_limits<std::int64_t>::max()));
  };
  for (const auto& bound : {query->bind_int64(1, now), query->bind_int64(2, batch.after_id),
                            query->bind_int64(3, clamp(batch.max_rows)),
                            query->bind_int64(4, clamp(batch.max_value_bytes))}) {
    if (!bound) {
      return std::unexpected(bound.error());
    }
  }
  std::vector<SpooledMessage> rows;
  std::size_t bytes = 0;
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
    SpooledMessage message{*id,
                           query->column_int64(1),
                           query->column_text(2),
                           query->column_text(3),
                           query->column_text(4).value_or(""),
                           query->column_int64(5).value_or(0) == 1 ? Via::Direct : Via::Spool};
    bytes += (message.from ? message.from->size() : 0) + (message.body ? message.body->size() : 0);
    rows.push_back(std::move(message));
  }
  return rows;
}

std::expected<std::vector<std::int64_t>, StoreError> mark_delivered(
    SqliteDb& spool, std::span<const std::int64_t> ids, std::int64_t now) {
  std::vector<std::int64_t> taken;
  if (ids.empty()) {
    return taken;
  }
  // The placeholders are the only text built here; every id is bound.
  std::string sql = "UPDATE messages SET delivered = ?1 WHERE delivered = 0 AND id IN (";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    sql += (i == 0 ? "?" : ", ?") + std::to_string(i + 2);
  }
  sql += ") RETURNING id";
  auto update = spool.prepare(sql);
  if (!update) {
    return std::unexpected(update.error());
  }
  if (auto bound = update->bind_int64(1, now); !bound) {
    return std::unexpected(bound.error());
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (auto bound = update->bind_int64(static_cast<int>(i + 2), ids[i]); !bound) {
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
  std::ranges::sort(taken);
  return taken;
}

}  // namespace kiv
