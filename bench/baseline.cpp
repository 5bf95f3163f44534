/*
 * Carries out a queued send and a perch listing with bare system calls, SQLite and JSON parsing.
 * Both start from murlery() and work on the perch directories below it. The send turns down a
 * ready perch or a registered target, then stores its message through open_spool(); the listing
 * reads info.json, judges liveness in online() and counts messages with pending(), which opens the
 * same spool. No connection outlives a call. Failures come back as false, null, zero or an empty
 * result, without a reason.
 */
#include "baseline.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_home.h"
#include "raw_sqlite.h"

namespace kiv::bench {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The murlery of the home KIV_HOME names, looking at both directories as
// every operation must.
std::optional<std::string> murlery() {
  const char* home = std::getenv("KIV_HOME");
  if (home == nullptr || !exists(home))
    return std::nullopt;
  std::string dir = std::string(home) + "/murlery";
  if (!exists(dir))
    return std::nullopt;
  return dir;
}

Db open_shared(const std::string& file) {
  sqlite3* raw = nullptr;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  // The handle is owned before rc is checked, because SQLite usually returns one even when the
  // open fails and it still has to be closed. The busy timeout of 5000 ms is set first so that it
  // already applies when the journal mode changes.
  Db db(raw);
  if (rc != SQLITE_OK ||
      sqlite3_exec(raw, "PRAGMA busy_timeout=5000", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return nullptr;
  }
  return db;
}

Db open_spool(const std::string& perch) {
  if (!exists(perch))
    return nullptr;
  Db db = open_shared(perch + "/spool.db");
  if (!db || sqlite3_exec(db.get(), kCreateMessages, nullptr, nullptr, nullptr) != SQLITE_OK)
    return nullptr;
  // On a table that already has these columns, as one just created does, both statements fail with
  // a duplicate column error. That is expected, so their results are dropped.
  sqlite3_exec(db.get(), kUpgradeDelivered, nullptr, nullptr, nullptr);
  sqlite3_exec(db.get(), kUpgradeDeferred, nullptr, nullptr, nullptr);
  return db;
}

Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  // A failed prepare leaves raw null. Callers notice at sqlite3_step(), which returns
  // SQLITE_MISUSE for a null statement, neither the SQLITE_ROW nor the SQLITE_DONE they test for.
  sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  return Statement(raw);
}

std::optional<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  // The loop ends with 0 at the end of the file and -1 on an error; text gathered before an error
  // is discarded.
  if (got < 0)
    return std::nullopt;
  return text;
}

struct Record {
  std::string state;
  std::optional<std::uint32_t> pid;
  std::optional<std::uint32_t> parent_pid;
};

std::optional<std::uint32_t> unsigned_at(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned())
    return std::nullopt;
  return it->get<std::uint32_t>();
}

std::optional<Record> read_record(const std::string& perch) {
  const auto text = read_file(perch + "/info.json");
  if (!text)
    return std::nullopt;
  // With exceptions off, malformed text gives a discarded value, which is_object() rejects.
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object())
    return std::nullopt;
  const auto state = json.find("state");
  if (state == json.end() || !state->is_string())
    return std::nullopt;
  return Record{state->get<std::string>(), unsigned_at(json, "pid"),
                unsigned_at(json, "parent_pid")};
}

bool alive(std::optional<std::uint32_t> pid) {
  // Signal 0 only asks whether the process exists, and EPERM means it does but belongs to another
  // user. Pid 0 is ruled out because kill() would take it as the caller's own process group.
  return pid && *pid != 0 && (::kill(static_cast<pid_t>(*pid), 0) == 0 || errno == EPERM);
}

// The ready marker is required. Without a readable record or a pid, the marker alone decides; with
// a dead pid, the record is read afresh and a live parent pid still counts as online.
bool online(const std::string& perch) {
  if (!exists(perch + "/ready"))
    return false;
  const auto record = read_record(perch);
  if (!record || !record->pid)
    return true;
  if (alive(record->pid))
    return true;
  const auto again = read_record(perch);
  return again && alive(again->parent_pid);
}

std::uint64_t pending(const std::string& perch) {
  Db db = open_spool(perch);
  if (!db)
    return 0;
  // A ttl_seconds of 0 or less never expires. A message created at 1000 with a ttl of 60 counts up
  // to and including 1060, but not at 1061.
  Statement count = prepare(db.get(),
                            "SELECT COUNT(*) FROM messages WHERE delivered = 0 AND "
                            "(ttl_seconds <= 0 OR created_at + ttl_seconds >= ?1)");
  sqlite3_bind_int64(count.get(), 1, static_cast<sqlite3_int64>(std::time(nullptr)));
  if (sqlite3_step(count.get()) != SQLITE_ROW)
    return 0;
  return static_cast<std::uint64_t>(sqlite3_column_int64(count.get(), 0));
}

}  // namespace

bool baseline_queued_send(std::string_view target, std::string_view from, std::string_view body) {
  const auto dir = murlery();
  if (!dir)
    return false;
  const std::string perch = *dir + "/" + std::string(target);
  if (exists(perch + "/ready") || !exists(perch))
    return false;

  {
    Db registry = open_shared(*dir + "/.registry");
    if (!registry ||
        sqlite3_exec(registry.get(), kCreateAgents, nullptr, nullptr, nullptr) != SQLITE_OK) {
      return false;
    }
    Statement lookup = prepare(registry.get(), "SELECT address FROM agents WHERE id = ?1");
    sqlite3_bind_text(lookup.get(), 1, target.data(), static_cast<int>(target.size()),
                      SQLITE_TRANSIENT);
    // SQLITE_DONE on the first step means there is no row for the target. A registered target
    // gives SQLITE_ROW and ends the send, as an error does.
    if (sqlite3_step(lookup.get()) != SQLITE_DONE)
      return false;
  }

  Db spool = open_spool(perch);
  if (!spool)
    return false;
  // delivered keeps its default of 0 and the ttl bound below is 0, so pending() counts this
  // message for as long as it stays undelivered.
  Statement insert =
      prepare(spool.get(),
              "INSERT INTO messages (from_id, body, created_at, ttl_seconds, deferred) "
              "VALUES (?1, ?2, ?3, ?4, 0)");
  sqlite3_bind_text(insert.get(), 1, from.data(), static_cast<int>(from.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(insert.get(), 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(insert.get(), 3, static_cast<sqlite3_int64>(std::time(nullptr)));
  sqlite3_bind_int64(insert.get(), 4, 0);
  if (sqlite3_step(insert.get()) != SQLITE_DONE)
    return false;
  // The message is already committed here, so failing to create the marker does not change the
  // result.
  const int marker =
      ::open((perch + "/.has-messages").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (marker >= 0)
    ::close(marker);
  return true;
}

ListOutcome baseline_list() {
  ListOutcome outcome;
  const auto dir = murlery();
  if (!dir)
    return outcome;
  std::vector<std::string> names;
  if (DIR* listing = ::opendir(dir->c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && is_dir(*dir + "/" + name))
        names.push_back(name);
    }
    ::closedir(listing);
  }
  std::sort(names.begin(), names.end());

  for (const auto& name : names) {
    const std::string perch = *dir + "/" + name;
    const auto record = read_record(perch);
    if (record && (record->state == "tessel" || record->state == "spine" ||
                   record->state == "touch" || record->state == "working")) {
      continue;
    }
    const bool is_online = online(perch);
    // Without a record, only a perch with a ready marker gets past this line, and it is then shown
    // with the state "unknown".
    if (!is_online && !record)
      continue;
    PerchInfo info{.id = name,
                   .pending = pending(perch),
                   .state = record ? record->state : "unknown",
                   .online = is_online,
                   .is_live = record && record->state == "live"};
    (is_online ? outcome.online : outcome.offline).push_back(std::move(info));
  }
  return outcome;
}

}  // namespace kiv::bench
