#include "storage/spool_history.h"

#include <algorithm>

#include "storage/spool_reader.h"
#include "storage/sqlite_db.h"

namespace kiv {

namespace {

// Looking never writes: a read-only connection to a file that must exist.
std::expected<SqliteDb, StoreError> open_to_look(const std::filesystem::path& spool_file) {
  auto db = SqliteDb::open(spool_file, SqliteDb::Access::ReadOnly);
  if (!db)
    return std::unexpected(db.error());
  if (auto waited = db->set_busy_timeout(kSqliteBusyTimeout); !waited)
    return std::unexpected(waited.error());
  return db;
}

}  // namespace

std::expected<std::vector<KeptMessage>, StoreError> read_history(
    const std::filesystem::path& spool_file, std::size_t limit, std::size_t max_value_bytes) {
  auto db = open_to_look(spool_file);
  if (!db)
    return std::unexpected(db.error());
  // Older tables lack the columns that later writers added; a table made
  // by another program may lack `delivered` too, so only what every table
  // has is required, and the rest is read when it is there.
  auto columns = db->prepare("SELECT name FROM pragma_table_info('messages')");
  if (!columns)
    return std::unexpected(columns.error());
  bool has_delivered = false;
  bool has_via = false;
  for (;;) {
    auto row = columns->step();
    if (!row)
      return std::unexpected(row.error());
    if (!*row)
      break;
    const auto name = columns->column_text(0);
    has_delivered = has_delivered || name == "delivered";
    has_via = has_via || name == "via";
  }
  // Only fixed column names are chosen here; every value is bound.
  std::string sql =
      "SELECT id, "
      "CASE WHEN typeof(from_id) = 'text' AND LENGTH(CAST(from_id AS BLOB)) <= ?2 "
      "THEN from_id END, "
      "CASE WHEN typeof(body) = 'text' AND LENGTH(CAST(body AS BLOB)) <= ?2 THEN body END, "
      "created_at, ";
  sql += has_delivered ? "delivered, " : "0, ";
  sql += has_via ? "via = 'direct' " : "0 ";
  sql += "FROM (SELECT * FROM messages ORDER BY id DESC LIMIT ?1) ORDER BY id";
  auto query = db->prepare(sql);
  if (!query)
    return std::unexpected(query.error());
  for (const auto& bound : {query->bind_size(1, limit), query->bind_size(2, max_value_bytes)}) {
    if (!bound)
      return std::unexpected(bound.error());
  }
  std::vector<KeptMessage> kept;
  for (;;) {
    auto row = query->step();
    if (!row)
      return std::unexpected(row.error());
    if (!*row)
      break;
    kept.push_back(KeptMessage{query->column_int64(0).value_or(0), query->column_text(1),
                               query->column_text(2), query->column_int64(3),
                               query->column_int64(4).value_or(0),
                               query->column_int64(5).value_or(0) == 1 ? Via::Direct : Via::Spool});
  }
  return kept;
}

std::expected<WaitingMail, StoreError> read_waiting_mail(const std::filesystem::path& spool_file,
                                                         std::int64_t now,
                                                         std::size_t max_value_bytes,
                                                         std::size_t max_senders) {
  auto db = open_to_look(spool_file);
  if (!db)
    return std::unexpected(db.error());
  return readable_pending_senders(*db, now, max_value_bytes, max_senders);
}

}  // namespace kiv
