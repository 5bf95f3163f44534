/*
 * Two lookups in the messages table, each through a statement of its own that is finalized on
 * return, so neither leaves a read transaction open between calls.
 */
#include "storage/spool_replies.h"

#include <algorithm>
#include <limits>

namespace kiv {

std::expected<std::int64_t, StoreError> highest_message_id(SqliteDb& spool) {
  auto query = spool.prepare("SELECT COALESCE(MAX(id), 0) FROM messages");
  if (!query)
    return std::unexpected(query.error());
  return query->single_int64();
}

std::expected<std::optional<LaterMessage>, StoreError> first_message_from(
    SqliteDb& spool, std::string_view from, std::int64_t after_id, std::size_t max_body_bytes) {
  // As in read_pending_batch, an oversized or non-text body is turned into
  // NULL by SQLite and never copied out.
  auto query = spool.prepare(
      "SELECT id, CASE WHEN typeof(body) = 'text' AND LENGTH(CAST(body AS BLOB)) <= ?3 "
      "THEN body END, via = 'direct' "
      "FROM messages WHERE from_id = ?1 AND id > ?2 ORDER BY id LIMIT 1");
  if (!query)
    return std::unexpected(query.error());
  // SQLite integers are signed: a 64-bit SIZE_MAX cast unclamped would become -1, and every body
  // would read as absent.
  const auto limit = static_cast<std::int64_t>(
      std::min<std::size_t>(max_body_bytes, std::numeric_limits<std::int64_t>::max()));
  for (const auto& bound :
       {query->bind_text(1, from), query->bind_int64(2, after_id), query->bind_int64(3, limit)}) {
    if (!bound)
      return std::unexpected(bound.error());
  }
  auto row = query->step();
  if (!row)
    return std::unexpected(row.error());
  // No such row is a success holding nothing, not an error.
  if (!*row)
    return std::optional<LaterMessage>{};
  // `via = 'direct'` gives 1, 0 or, for a NULL via, NULL; the last two both read as Spool.
  return LaterMessage{query->column_int64(0).value_or(0), query->column_text(1),
                      query->column_int64(2).value_or(0) == 1 ? Via::Direct : Via::Spool};
}

}  // namespace kiv
