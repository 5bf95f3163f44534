/*
 * Plays both halves of the exchange through the spool file alone: the answer is a row inserted
 * over one connection and found by polling over another. The asker calls baseline_highest_id
 * before its question goes out and hands the result to baseline_wait_reply as after_id, so answers
 * left from earlier rounds are passed over. Failures of SQLite come back as false or an absent
 * value, the same as a timeout.
 */
#include "ring_baseline.h"

#include <sqlite3.h>

#include <ctime>
#include <memory>
#include <thread>

#include "bench_home.h"
#include "raw_sqlite.h"

namespace kiv::bench {
namespace {

Db open_spool_file(const std::string& file) {
  sqlite3* raw = nullptr;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  // Owned before rc is looked at, because SQLite can hand back a handle even when opening fails,
  // and that one must be closed too.
  Db db(raw);
  // The busy timeout comes first so that the switch to WAL and the schema statement already wait
  // up to 5 s for another connection's lock.
  if (rc != SQLITE_OK ||
      sqlite3_exec(raw, "PRAGMA busy_timeout=5000", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(raw, kCreateMessages, nullptr, nullptr, nullptr) != SQLITE_OK)
    return nullptr;
  return db;
}

Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
    return nullptr;
  return Statement(raw);
}

// SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call. The length
// is passed because a string_view need not end in a null byte.
void bind(sqlite3_stmt* stmt, int index, std::string_view text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::optional<std::int64_t> baseline_highest_id(const std::string& spool_file) {
  const Db db = open_spool_file(spool_file);
  if (!db)
    return std::nullopt;
  // MAX over an empty table is NULL; COALESCE makes it 0, which lies below the ids SQLite assigns
  // by default.
  const Statement query = prepare(db.get(), "SELECT COALESCE(MAX(id), 0) FROM messages");
  if (!query || sqlite3_step(query.get()) != SQLITE_ROW)
    return std::nullopt;
  return sqlite3_column_int64(query.get(), 0);
}

bool baseline_answer(const std::string& spool_file, std::string_view from, std::string_view body) {
  const Db db = open_spool_file(spool_file);
  if (!db)
    return false;
  // Declared after db, so it is finalised before the connection closes.
  const Statement insert =
      prepare(db.get(),
              "INSERT INTO messages (from_id, body, created_at, ttl_seconds, deferred) "
              "VALUES (?1, ?2, ?3, 0, 0)");
  if (!insert)
    return false;
  bind(insert.get(), 1, from);
  bind(insert.get(), 2, body);
  sqlite3_bind_int64(insert.get(), 3, static_cast<sqlite3_int64>(std::time(nullptr)));
  return sqlite3_step(insert.get()) == SQLITE_DONE;
}

std::optional<std::string> baseline_wait_reply(const std::string& spool_file, std::string_view from,
                                               std::int64_t after_id,
                                               std::chrono::milliseconds poll,
                                               std::chrono::milliseconds limit) {
  const Db db = open_spool_file(spool_file);
  if (!db)
    return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Prepared anew in each round and finalised before the next, so no open read holds an old
    // snapshot while sleeping.
    const Statement query =
        prepare(db.get(),
                "SELECT id, body FROM messages WHERE from_id = ?1 AND id > ?2 ORDER BY id LIMIT 1");
    if (!query)
      return std::nullopt;
    bind(query.get(), 1, from);
    sqlite3_bind_int64(query.get(), 2, after_id);
    if (sqlite3_step(query.get()) == SQLITE_ROW) {
      const std::int64_t id = sqlite3_column_int64(query.get(), 0);
      // Copied at once, since SQLite's pointer is good only until the query moves on or is
      // finalised.
      std::string body = reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 1));
      const Statement mark =
          prepare(db.get(), "UPDATE messages SET delivered = ?1 WHERE id = ?2 AND delivered = 0");
      if (!mark)
        return std::nullopt;
      sqlite3_bind_int64(mark.get(), 1, static_cast<sqlite3_int64>(std::time(nullptr)));
      sqlite3_bind_int64(mark.get(), 2, id);
      if (sqlite3_step(mark.get()) != SQLITE_DONE)
        return std::nullopt;
      return body;
    }
    // Checked after the query, so even a limit of 0 looks once. With a 25 ms poll the last look
    // may come about 25 ms past the deadline.
    if (std::chrono::steady_clock::now() >= deadline)
      return std::nullopt;
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace kiv::bench
