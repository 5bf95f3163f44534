// A small RAII layer over the SQLite C API, shared by the spool, the registry
// and the doctor's read-only look at the registry.
//
// SqliteDb owns one connection and closes it on destruction; SqliteStatement
// owns one prepared statement and finalizes it on destruction, or, for a
// statement the connection keeps (prepare_kept), resets it and hands it
// back. A statement must not outlive the connection that prepared it.
// Every failure comes back as a StoreError carrying SQLite's result code
// and message.
//
// Values are only ever bound to numbered parameters (?1, ?2, ...); callers
// never build SQL text from values.
//
// Thread safety: connections are opened without SQLite's internal mutex, so a
// connection and its statements belong to one thread at a time. Different
// threads use different connections; SQLite's file locking (with the busy
// timeout) orders them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "storage/store_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kiv {

// The busy timeout every connection of the stores sets.
inline constexpr std::chrono::milliseconds kSqliteBusyTimeout{5000};

class SqliteStatement;

class SqliteDb {
 public:
  enum class Access {
    ReadWriteCreate,  // read and write, creating the file when missing
    ReadOnly,         // read only; a missing file is an error, nothing is created
  };

  // Opens `file` with URI file names accepted and without SQLite's internal
  // mutex. Sets nothing else: callers choose the pragmas (see open_shared for
  // the stores' settings).
  static std::expected<SqliteDb, StoreError> open(const std::filesystem::path& file,
                                                  Access access = Access::ReadWriteCreate);

  // open, then the settings every store connection uses: the busy timeout
  // of kSqliteBusyTimeout, then journal mode WAL (the mode reported back is
  // not checked). The connection is closed again on a failure.
  static std::expected<SqliteDb, StoreError> open_shared(const std::filesystem::path& file);

  SqliteDb(SqliteDb&& other) noexcept;
  SqliteDb& operator=(SqliteDb&& other) noexcept;
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;
  ~SqliteDb();

  // Runs one statement or a batch of statements; result rows are discarded.
  std::expected<void, StoreError> execute(std::string_view sql);

  std::expected<SqliteStatement, StoreError> prepare(std::string_view sql);

  // prepare, but the statement is compiled once per connection and kept
  // until the connection closes: for the few fixed statements that a
  // long-lived connection (a listener's journal and printer) runs at every
  // commit, where compiling them again costs more than running them. When
  // the handle goes, the statement is reset and its bindings cleared, so it
  // holds no transaction open. A text whose kept statement is in use is
  // prepared anew, for that use alone. The text is the key: keep it fixed.
  std::expected<SqliteStatement, StoreError> prepare_kept(std::string_view sql);
  // execute for one fixed statement (BEGIN, COMMIT), through prepare_kept.
  std::expected<void, StoreError> execute_kept(std::string_view sql);

  // PRAGMA journal_mode=WAL. A busy database is tried again for up to
  // kSqliteBusyTimeout, since SQLite's busy handler does not cover the
  // switch of a new file to WAL.
  std::expected<void, StoreError> set_journal_mode_wal();
  // Waits up to `timeout` for a lock another connection holds, trying again
  // every fraction of a millisecond at first (SQLite's busy handler slot;
  // PRAGMA busy_timeout reads 0 afterwards).
  std::expected<void, StoreError> set_busy_timeout(std::chrono::milliseconds timeout);

 private:
  struct KeptStatements;

  explicit SqliteDb(sqlite3* db);
  void close();
  // One statement from `sql`, owned by the caller; SQLite's prepare flags.
  std::expected<sqlite3_stmt*, StoreError> compile(std::string_view sql, unsigned int flags);

  sqlite3* db_ = nullptr;
  std::unique_ptr<KeptStatements> kept_;
};

class SqliteStatement {
 public:
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement();

  // Parameters are numbered from 1, as ?1, ?2, ... in the SQL text. Text is
  // bound as UTF-8 and copied by SQLite, so `value` need not outlive the call.
  std::expected<void, StoreError> bind_text(int index, std::string_view value);
  std::expected<void, StoreError> bind_int64(int index, std::int64_t value);
  // A count or a size; one beyond SQLite's integers binds the largest, which
  // every comparison then reads as no limit.
  std::expected<void, StoreError> bind_size(int index, std::size_t value);

  // Advances to the next row: true when a row is ready to be read, false when
  // the statement has finished.
  std::expected<bool, StoreError> step();

  // Runs the statement to its end, discarding rows.
  std::expected<void, StoreError> run();

  // Steps once and reads column 0 of the row as an integer: for queries
  // that always give one integer (COUNT, COALESCE(SUM(...), 0)). No row or
  // another type is an error (SQLITE_MISMATCH).
  std::expected<std::int64_t, StoreError> single_int64();

  // Columns of the current row, numbered from 0. Each is present only when
  // the stored value has that type (an integer column holding text or NULL
  // reads as absent); no conversion between types is made.
  std::optional<std::int64_t> column_int64(int column) const;
  std::optional<std::string> column_text(int column) const;

 private:
  friend class SqliteDb;
  SqliteStatement(sqlite3_stmt* stmt, sqlite3* db, bool* lent = nullptr)
      : stmt_(stmt), db_(db), lent_(lent) {}
  StoreError error_for(int code) const;
  // Finalizes an own statement; hands a kept one back, reset.
  void release();

  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  bool* lent_ = nullptr;  // a kept statement's in-use flag
};

}  // namespace kiv
