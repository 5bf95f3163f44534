#include "storage/spool.h"

#include <optional>
#include <string>
#include <system_error>

#include "home/clock.h"
#include "home/perch.h"
#include "os/file_io.h"
#include "os/path_text.h"

namespace kiv {
namespace {

constexpr std::string_view kCreateMessages =
    "CREATE TABLE IF NOT EXISTS messages ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "from_id TEXT NOT NULL, "
    "body TEXT NOT NULL, "
    "created_at INTEGER NOT NULL, "
    "ttl_seconds INTEGER NOT NULL DEFAULT 0, "
    "delivered INTEGER NOT NULL DEFAULT 0, "
    "deferred INTEGER NOT NULL DEFAULT 0)";

// Spools made before these columns existed gain them with their default in
// every row (so rows that other programs wrote read as queued, with no
// message id); on a current table the column is already there and the
// statement fails, which is the expected outcome and ignored. The table
// itself is still created with the seven columns other programs know.
constexpr std::string_view kUpgrades[] = {
    "ALTER TABLE messages ADD COLUMN delivered INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE messages ADD COLUMN deferred INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE messages ADD COLUMN message_id TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE messages ADD COLUMN via TEXT NOT NULL DEFAULT 'spool'",
};

// Column 0 of the single row of `sql`, with ?1 = `now` when given.
std::expected<std::int64_t, StoreError> single_int64(SqliteDb& db, std::string_view sql,
                                                     std::optional<std::int64_t> now = {}) {
  auto query = db.prepare(sql);
  if (!query) {
    return std::unexpected(query.error());
  }
  if (now) {
    if (auto bound = query->bind_int64(1, *now); !bound) {
      return std::unexpected(bound.error());
    }
  }
  return query->single_int64();
}

}  // namespace

std::expected<SqliteDb, StoreError> open_spool(const Perch& perch, MissingPerch missing) {
  std::error_code error;
  // Anything standing at the perch path counts as present; a file there
  // makes the database open fail, with SQLite's error.
  if (!std::filesystem::exists(perch.dir(), error)) {
    if (missing == MissingPerch::Refuse) {
      return std::unexpected(
          StoreError::file_system(std::make_error_code(std::errc::no_such_file_or_directory),
                                  "perch is gone: " + path_to_utf8_lossy(perch.dir())));
    }
    error = create_private_directories(perch.dir());
    if (error) {
      return std::unexpected(
          StoreError::file_system(error, "cannot create " + path_to_utf8_lossy(perch.dir())));
    }
  }
  auto db = SqliteDb::open_shared(perch.spool_file());
  if (!db) {
    return std::unexpected(db.error().about(perch.spool_file()));
  }
  if (auto created = db->execute(kCreateMessages); !created) {
    return std::unexpected(created.error().about(perch.spool_file()));
  }
  for (const auto upgrade : kUpgrades) {
    (void)db->execute(upgrade);
  }
  // Readers look for an earlier copy of a message by its id before they
  // print it. Partial: rows without an id (most of what others write) cost
  // nothing.
  (void)db->execute(
      "CREATE INDEX IF NOT EXISTS messages_message_id ON messages (message_id) "
      "WHERE message_id != ''");
  // Readers look for what is pending, which is a few rows beside a history
  // that grows until the retention takes it: without this, every drain
  // would walk the delivered rows too.
  (void)db->execute(
      "CREATE INDEX IF NOT EXISTS messages_pending ON messages (id) WHERE delivered = 0");
  return db;
}

std::expected<std::int64_t, StoreError> spool_pending_count(const Perch& perch,
                                                            MissingPerch missing) {
  auto db = open_spool(perch, missing);
  if (!db) {
    return std::unexpected(db.error());
  }
  return single_int64(*db,
                      "SELECT COUNT(*) FROM messages WHERE delivered = 0 AND "
                      "(ttl_seconds <= 0 OR created_at + ttl_seconds >= ?1)",
                      unix_now());
}

std::string_view to_string(Via via) {
  return via == Via::Direct ? "direct" : "spool";
}

std::expected<void, StoreError> insert_message(SqliteDb& db, const NewMessage& message,
                                               std::int64_t now) {
  auto insert = db.prepare_kept(
      "INSERT INTO messages (from_id, body, created_at, ttl_seconds, deferred, message_id, via) "
      "VALUES (?1, ?2, ?3, 0, 0, ?4, ?5)");
  if (!insert) {
    return std::unexpected(insert.error());
  }
  for (const auto& step : {insert->bind_text(1, message.from), insert->bind_text(2, message.body),
                           insert->bind_int64(3, now), insert->bind_text(4, message.message_id),
                           insert->bind_text(5, to_string(message.via))}) {
    if (!step) {
      return step;
    }
  }
  return insert->run();
}

std::expected<void, StoreError> insert_messages(SqliteDb& db, std::span<const NewMessage> messages,
                                                std::int64_t now) {
  // IMMEDIATE: the wait for the write lock happens here, under the busy
  // timeout, and not at the first insert or at COMMIT.
  if (auto begun = db.execute_kept("BEGIN IMMEDIATE"); !begun) {
    return begun;
  }
  for (const auto& message : messages) {
    if (auto inserted = insert_message(db, message, now); !inserted) {
      (void)db.execute("ROLLBACK");
      return inserted;
    }
  }
  if (auto committed = db.execute_kept("COMMIT"); !committed) {
    (void)db.execute("ROLLBACK");
    return committed;
  }
  return {};
}

std::expected<void, StoreError> spool_enqueue(const Perch& perch, const NewMessage& message) {
  auto db = open_spool(perch, MissingPerch::Create);
  if (!db) {
    return std::unexpected(db.error());
  }
  if (auto inserted = insert_message(*db, message, unix_now()); !inserted) {
    return inserted;
  }
  // Only a stored message raises the marker, and in the perch whose spool
  // holds it. The marker is a hint to the agent, so failing to write it
  // does not undo or fail the enqueue.
  if (message.via == Via::Spool) {
    mark_has_messages(perch);
  }
  return {};
}

std::expected<void, StoreError> spool_enqueue(const Perch& perch, std::string_view from,
                                              std::string_view body) {
  return spool_enqueue(perch, NewMessage{.from = from, .body = body});
}

std::expected<SpoolStats, StoreError> spool_stats(const Perch& perch, MissingPerch missing) {
  auto db = open_spool(perch, missing);
  if (!db) {
    return std::unexpected(db.error());
  }
  const auto count = single_int64(*db, "SELECT COUNT(*) FROM messages");
  if (!count) {
    return std::unexpected(count.error());
  }
  // LENGTH of a text value counts characters, not bytes.
  const auto chars = single_int64(*db, "SELECT COALESCE(SUM(LENGTH(body)), 0) FROM messages");
  if (!chars) {
    return std::unexpected(chars.error());
  }
  return SpoolStats{*count, *chars};
}

}  // namespace kiv
