#include "storage/sqlite_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "os/file_io.h"

namespace kiv {
namespace {

StoreError error_of(sqlite3* db, int code) {
  // The connection's message is only about `code` when it is the
  // connection's latest error; otherwise SQLite's text for the code serves.
  if (db != nullptr && sqlite3_errcode(db) == code) {
    return StoreError::sqlite(code, sqlite3_errmsg(db));
  }
  return StoreError::sqlite(code, sqlite3_errstr(code));
}

// Waits for a lock that another connection holds, for up to the limit given
// as the handler's argument (in milliseconds). SQLite's own timeout sleeps
// 1, 2, 5, 10 ms and more between tries; the transactions met here (a
// journal's commit, a reader's mark) last well under a millisecond, so those
// sleeps, not the work, would set the pace of a sender waiting for its
// answer. Short sleeps first, longer ones once the wait drags on.
int wait_for_lock(void* limit_ms, int tries) {
  using Clock = std::chrono::steady_clock;
  thread_local Clock::time_point started;
  if (tries == 0)
    started = Clock::now();
  const std::chrono::milliseconds limit(reinterpret_cast<std::intptr_t>(limit_ms));
  if (Clock::now() - started >= limit)
    return 0;
  using std::chrono::microseconds;
  std::this_thread::sleep_for(tries < 20    ? microseconds(50)
                              : tries < 100 ? microseconds(250)
                                            : microseconds(2000));
  return 1;
}

}  // namespace

// Node-based, so a lent statement's flag stays where it is while others are
// added.
struct SqliteDb::KeptStatements {
  struct Kept {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };
  std::map<std::string, Kept, std::less<>> by_text;
};

SqliteDb::SqliteDb(sqlite3* db) : db_(db), kept_(std::make_unique<KeptStatements>()) {}

std::expected<SqliteDb, StoreError> SqliteDb::open(const std::filesystem::path& file,
                                                   Access access) {
  // u8string is the native bytes on POSIX (so a perch name that is not valid
  // UTF-8 still opens the right file) and UTF-8 on Windows, which is what
  // sqlite3_open_v2 expects there.
  std::u8string name;
  try {
    name = file.u8string();
  } catch (const std::exception& e) {
    return std::unexpected(StoreError::sqlite(SQLITE_CANTOPEN, e.what()));
  }
  // A link at the file or anywhere in its path would have SQLite write
  // another program's database, or create one outside the home: refused
  // (NOFOLLOW; on Windows, which ignores it, by the file layer's check).
  if (auto linked = check_not_linked(file); !linked) {
    return std::unexpected(
        StoreError::sqlite(SQLITE_CANTOPEN, "the file or its directory is a link"));
  }
  // Created private before SQLite creates it with its own wider bits; its
  // journal and shared-memory files take the database's bits.
  if (access == Access::ReadWriteCreate) {
    (void)create_private_file(file);
  }
  sqlite3* db = nullptr;
  const int flags = (access == Access::ReadOnly ? SQLITE_OPEN_READONLY
                                                : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  const int rc = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db, flags, nullptr);
  SqliteDb connection(db);  // closes db on every path below, also when open failed
  if (rc != SQLITE_OK) {
    return std::unexpected(error_of(db, rc));
  }
  return connection;
}

std::expected<SqliteDb, StoreError> SqliteDb::open_shared(const std::filesystem::path& file) {
  auto db = open(file);
  if (!db) {
    return db;
  }
  // The busy timeout goes first: switching to WAL takes a lock too, and
  // without a busy handler that switch fails at once whenever another
  // connection holds the database, which under concurrent senders is most
  // of the time.
  if (auto busy = db->set_busy_timeout(kSqliteBusyTimeout); !busy) {
    return std::unexpected(busy.error());
  }
  if (auto wal = db->set_journal_mode_wal(); !wal) {
    return std::unexpected(wal.error());
  }
  return db;
}

SqliteDb::SqliteDb(SqliteDb&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), kept_(std::move(other.kept_)) {}

SqliteDb& SqliteDb::operator=(SqliteDb&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    kept_ = std::move(other.kept_);
  }
  return *this;
}

SqliteDb::~SqliteDb() {
  close();
}

void SqliteDb::close() {
  // Kept statements first: a connection with statements left would stay
  // open as a zombie until they went.
  if (kept_) {
    for (auto& [text, kept] : kept_->by_text)
      sqlite3_finalize(kept.stmt);
    kept_->by_text.clear();
  }
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::expected<void, StoreError> SqliteDb::execute(std::string_view sql) {
  // sqlite3_exec wants a terminated string; the copy is the price of taking
  // string_view like prepare does.
  const std::string text(sql);
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    return std::unexpected(error_of(db_, rc));
  }
  return {};
}

std::expected<sqlite3_stmt*, StoreError> SqliteDb::compile(std::string_view sql,
                                                           unsigned int flags) {
  sqlite3_stmt* stmt = nullptr;
  const int rc =
      sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), flags, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(error_of(db_, rc));
  }
  if (stmt == nullptr) {
    // Only blanks or comments: no statement, which callers never mean.
    return std::unexpected(StoreError::sqlite(SQLITE_MISUSE, "no SQL statement in the text"));
  }
  return stmt;
}

std::expected<SqliteStatement, StoreError> SqliteDb::prepare(std::string_view sql) {
  auto stmt = compile(sql, 0);
  if (!stmt)
    return std::unexpected(stmt.error());
  return SqliteStatement(*stmt, db_);
}

std::expected<SqliteStatement, StoreError> SqliteDb::prepare_kept(std::string_view sql) {
  auto found = kept_->by_text.find(sql);
  if (found == kept_->by_text.end()) {
    auto stmt = compile(sql, SQLITE_PREPARE_PERSISTENT);
    if (!stmt)
      return std::unexpected(stmt.error());
    found = kept_->by_text.emplace(std::string(sql), KeptStatements::Kept{*stmt, false}).first;
  }
  auto& kept = found->second;
  if (kept.in_use)
    return prepare(sql);
  kept.in_use = true;
  return SqliteStatement(kept.stmt, db_, &kept.in_use);
}

std::expected<void, StoreError> SqliteDb::execute_kept(std::string_view sql) {
  auto statement = prepare_kept(sql);
  if (!statement)
    return std::unexpected(statement.error());
  return statement->run();
}

std::expected<void, StoreError> SqliteDb::set_journal_mode_wal() {
  // The pragma answers with the mode now in force; a database that cannot
  // switch (in memory, say) answers another mode, which is accepted.
  //
  // Switching a file that is not yet in WAL mode needs an exclusive lock that
  // SQLite takes without calling the busy handler, so when several
  // connections open a new file at once all but one can get SQLITE_BUSY at
  // once. The switch is retried for up to the busy timeout; once any
  // connection has switched the file, the pragma has nothing left to do.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + kSqliteBusyTimeout;
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    auto result = execute("PRAGMA journal_mode=WAL");
    if (result || result.error().code != SQLITE_BUSY || Clock::now() >= deadline) {
      return result;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

std::expected<void, StoreError> SqliteDb::set_busy_timeout(std::chrono::milliseconds timeout) {
  const auto limit = static_cast<std::intptr_t>(std::max<std::chrono::milliseconds::rep>(
      0, std::min<std::chrono::milliseconds::rep>(timeout.count(), INT32_MAX)));
  if (const int rc = sqlite3_busy_handler(db_, wait_for_lock, reinterpret_cast<void*>(limit));
      rc != SQLITE_OK)
    return std::unexpected(error_of(db_, rc));
  return {};
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      db_(other.db_),
      lent_(std::exchange(other.lent_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
    lent_ = std::exchange(other.lent_, nullptr);
  }
  return *this;
}

SqliteStatement::~SqliteStatement() {
  release();
}

void SqliteStatement::release() {
  if (lent_ == nullptr) {
    sqlite3_finalize(stmt_);
  } else if (stmt_ != nullptr) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *lent_ = false;
  }
  stmt_ = nullptr;
  lent_ = nullptr;
}

StoreError SqliteStatement::error_for(int code) const {
  return error_of(db_, code);
}

std::expected<void, StoreError> SqliteStatement::bind_text(int index, std::string_view value) {
  // An empty view may have no data at all, and SQLite binds a null pointer
  // as NULL, not as the empty text.
  const char* text = value.data() != nullptr ? value.data() : "";
  const int rc =
      sqlite3_bind_text64(stmt_, index, text, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) {
    return std::unexpected(error_for(rc));
  }
  return {};
}

std::expected<void, StoreError> SqliteStatement::bind_int64(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) {
    return std::unexpected(error_for(rc));
  }
  return {};
}

std::expected<void, StoreError> SqliteStatement::bind_size(int index, std::size_t value) {
  return bind_int64(index, static_cast<std::int64_t>(std::min<std::size_t>(
                               value, std::numeric_limits<std::int64_t>::max())));
}

std::expected<bool, StoreError> SqliteStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    return true;
  }
  if (rc == SQLITE_DONE) {
    return false;
  }
  return std::unexpected(error_for(rc));
}

std::expected<void, StoreError> SqliteStatement::run() {
  while (true) {
    auto row = step();
    if (!row) {
      return std::unexpected(row.error());
    }
    if (!*row) {
      return {};
    }
  }
}

std::expected<std::int64_t, StoreError> SqliteStatement::single_int64() {
  auto row = step();
  if (!row) {
    return std::unexpected(row.error());
  }
  const auto value = *row ? column_int64(0) : std::nullopt;
  if (!value) {
    return std::unexpected(
        StoreError::sqlite(SQLITE_MISMATCH, "the query did not give one integer"));
  }
  return *value;
}

std::optional<std::int64_t> SqliteStatement::column_int64(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) {
    return std::nullopt;
  }
  return sqlite3_column_int64(stmt_, column);
}

std::optional<std::string> SqliteStatement::column_text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) {
    return std::nullopt;
  }
  const auto* text = sqlite3_column_text(stmt_, column);
  const int bytes = sqlite3_column_bytes(stmt_, column);
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes));
}

}  // namespace kiv
