// The agent registry: the murlery's .registry, a SQLite database with one
// table `agents` (id, address, pid, started) that listening agents write.
// The core only looks rows up and removes them; a listening agent of this
// project writes its own row with registry_register and takes it back with
// registry_unregister.
//
// Every operation opens its own connection (WAL, busy timeout 5000 ms,
// creating the file and the table when missing) and closes it before it
// returns.
//
// Thread safety: safe from any thread and beside other processes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "home/home.h"
#include "storage/sqlite_db.h"
#include "storage/store_error.h"

namespace kiv {

// The statement that creates the table, for every writer of the registry.
inline constexpr std::string_view kCreateAgentsTable =
    "CREATE TABLE IF NOT EXISTS agents ("
    "id TEXT PRIMARY KEY, "
    "address TEXT NOT NULL, "
    "pid INTEGER NOT NULL, "
    "started TEXT NOT NULL)";

// Opens (creating) the registry with the settings and table above.
std::expected<SqliteDb, StoreError> open_registry(const Murlery& murlery);

// A stored pid names a process only within 0..4294967295; anything else
// (and a value that is not an integer) makes the row unreadable rather than
// naming some other process.
std::optional<std::uint32_t> registry_pid_value(std::optional<std::int64_t> stored);

// Lookups: every failure (file, query, a pid outside 0..4294967295, a value
// of the wrong type) is absent.
std::optional<std::uint32_t> registry_pid(const Murlery& murlery, std::string_view id);
std::optional<std::string> registry_address(const Murlery& murlery, std::string_view id);

// Removes the row of `id`; an unknown id is a success.
std::expected<void, StoreError> registry_remove(const Murlery& murlery, std::string_view id);

// The row a listening agent writes: `address` in the text form
// parse_socket_address reads, `started` in whatever form the writer likes
// (never read back). Replaces an earlier row of the same id.
struct AgentRow {
  std::string_view id;
  std::string_view address;
  std::uint32_t pid;
  std::string_view started;
};
std::expected<void, StoreError> registry_register(const Murlery& murlery, const AgentRow& row);

// Removes the row of `row.id` only while it still names this pid and this
// address: a newer listener that replaced the row keeps it. Whether a row
// was removed is not reported.
std::expected<void, StoreError> registry_unregister(const Murlery& murlery, const AgentRow& row);

// Removes every row whose pid is not a live process; unreadable rows stay.
// All rows are read first; the first failed delete ends it.
std::expected<void, StoreError> registry_prune(const Murlery& murlery);

}  // namespace kiv
