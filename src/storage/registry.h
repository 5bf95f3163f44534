// The agent registry: the murlery's .registry, a SQLite database with one
// table `agents` (id, address, pid, started) that listening agents write.
// Everything that reads or writes it goes through here: the core looks rows
// up, judges whether the listener behind a row still runs, and removes rows;
// a listening agent of this project writes its own row with
// registry_register and takes it back with registry_unregister; the doctor
// lists it read-only.
//
// Every removal names the row it judged (id, pid and address), so that a
// row a listener wrote in between (listeners replace their id's row) is
// never removed on the strength of a look at its predecessor.
//
// Every operation opens its own connection (WAL, busy timeout 5000 ms,
// creating the file and the table when missing; the read-only listing
// excepted) and closes it before it returns.
//
// Thread safety: safe from any thread and beside other processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One row as read: id and address as text, the pid within 0..4294967295.
struct RegisteredAgent {
  std::string id;
  std::string address;
  std::uint32_t pid = 0;

  friend bool operator==(const RegisteredAgent&, const RegisteredAgent&) = default;
};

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
// Address and pid from one query, so that both describe the same row:
// absent as registry_address is; the pid absent as registry_pid is.
struct RegistryEntry {
  std::string address;
  std::optional<std::uint32_t> pid;
};
std::optional<RegistryEntry> registry_lookup(const Murlery& murlery, std::string_view id);

// Removes the row of `id`, whatever it holds; an unknown id is a success.
std::expected<void, StoreError> registry_remove(const Murlery& murlery, std::string_view id);

// Removes the row of `agent.id` only while it still names `agent.pid` and
// `agent.address`, in one statement. Whether a row went is not reported.
std::expected<void, StoreError> registry_remove_judged(const Murlery& murlery,
                                                       const RegisteredAgent& agent);

// Whether the listener behind a row still runs. For a listener of this
// project (its perch's record says so and names the row's pid) that is its
// perch's .listen-lock being held, since its pid may have been reused; for
// any other writer, whether its pid is a live process (recorded_listener.h).
bool registered_listener_alive(const Murlery& murlery, const RegisteredAgent& agent);

// The liveness probe of a registered agent: alive as above, and its address
// accepts a TCP connection within `wait` (closed unused at once). Both
// probes are made whatever the first says; an address that does not parse
// does not answer.
struct ListenerProbe {
  bool alive = false;
  bool answers = false;
};
ListenerProbe probe_registered_listener(const Murlery& murlery, const RegisteredAgent& agent,
                                        std::chrono::milliseconds wait);

// The row a listening agent writes: `address` in the text form
// parse_socket_address reads, `started` in whatever form the writer likes
// (never read back). Replaces an earlier row of the same id, and in the same
// transaction removes the rows of other ids that name this address: whoever
// wrote them no longer listens there, since this listener does.
struct AgentRow {
  std::string_view id;
  std::string_view address;
  std::uint32_t pid;
  std::string_view started;
};
std::expected<void, StoreError> registry_register(const Murlery& murlery, const AgentRow& row);

// Removes the row of `row.id` only while it still names this pid and this
// address: a newer listener that replaced the row keeps it.
std::expected<void, StoreError> registry_unregister(const Murlery& murlery, const AgentRow& row);

// Removes every readable row whose listener `alive` judges gone (by default
// registered_listener_alive), each by what was judged; unreadable rows
// stay. All rows are read first; the first failed delete ends it.
using ListenerJudge = std::function<bool(const RegisteredAgent&)>;
std::expected<void, StoreError> registry_prune(const Murlery& murlery);
std::expected<void, StoreError> registry_prune(const Murlery& murlery, const ListenerJudge& alive);

// What the doctor sees, without creating the file, switching its journal
// mode or adding the table. An error means the file is there but cannot be
// opened.
struct RegistryListing {
  enum class State { NoFile, NoTable, Rows };
  State state = State::NoFile;
  // The readable rows, in the table's order; rows of another shape are
  // skipped, and a query that fails part-way keeps what it read.
  std::vector<RegisteredAgent> agents;
};
std::expected<RegistryListing, StoreError> list_registry_read_only(const Murlery& murlery);

}  // namespace kiv
