#include "storage/registry.h"

#include <initializer_list>
#include <limits>
#include <utility>

#include "home/recorded_listener.h"
#include "os/file_io.h"
#include "os/process.h"
#include "os/socket_address.h"
#include "os/tcp.h"

namespace kiv {
namespace {

// The first row of `sql` with ?1 = id, handed to `read`; absent on every
// failure.
template <typename Read>
auto lookup(const Murlery& murlery, std::string_view id, std::string_view sql, Read read)
    -> decltype(read(std::declval<const SqliteStatement&>())) {
  auto db = open_registry(murlery);
  if (!db) {
    return std::nullopt;
  }
  auto query = db->prepare(sql);
  if (!query || !query->bind_text(1, id)) {
    return std::nullopt;
  }
  auto row = query->step();
  if (!row || !*row) {
    return std::nullopt;
  }
  return read(*query);
}

std::expected<void, StoreError> first_failure(
    std::initializer_list<std::expected<void, StoreError>> results) {
  for (const auto& result : results) {
    if (!result)
      return result;
  }
  return {};
}

std::expected<void, StoreError> run_with_text(SqliteDb& db, std::string_view sql,
                                              std::string_view text) {
  auto statement = db.prepare(sql);
  if (!statement) {
    return std::unexpected(statement.error());
  }
  if (auto bound = statement->bind_text(1, text); !bound) {
    return bound;
  }
  return statement->run();
}

// One statement, so the test of the row and its removal cannot be split by
// a listener that takes the id over in between.
std::expected<void, StoreError> delete_judged(SqliteDb& db, std::string_view id, std::uint32_t pid,
                                              std::string_view address) {
  auto remove = db.prepare("DELETE FROM agents WHERE id = ?1 AND pid = ?2 AND address = ?3");
  if (!remove) {
    return std::unexpected(remove.error());
  }
  if (auto bound = first_failure(
          {remove->bind_text(1, id), remove->bind_int64(2, pid), remove->bind_text(3, address)});
      !bound) {
    return bound;
  }
  return remove->run();
}

// A row of "SELECT id, address, pid". Rows whose id or address is not text,
// or whose pid does not fit 32 bits, are not the registry's own.
std::optional<RegisteredAgent> read_agent(const SqliteStatement& row) {
  auto id = row.column_text(0);
  auto address = row.column_text(1);
  const auto pid = registry_pid_value(row.column_int64(2));
  if (!id || !address || !pid)
    return std::nullopt;
  return RegisteredAgent{std::move(*id), std::move(*address), *pid};
}

}  // namespace

std::expected<SqliteDb, StoreError> open_registry(const Murlery& murlery) {
  // The murlery itself is not created here: whoever made the Murlery value
  // made sure of it.
  auto db = SqliteDb::open_shared(murlery.registry_file());
  if (!db) {
    return std::unexpected(db.error().about(murlery.registry_file()));
  }
  if (auto created = db->execute(kCreateAgentsTable); !created) {
    return std::unexpected(created.error().about(murlery.registry_file()));
  }
  return db;
}

std::optional<std::uint32_t> registry_pid_value(std::optional<std::int64_t> stored) {
  if (!stored || *stored < 0 || *stored > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*stored);
}

std::optional<std::uint32_t> registry_pid(const Murlery& murlery, std::string_view id) {
  return lookup(murlery, id, "SELECT pid FROM agents WHERE id = ?1",
                [](const SqliteStatement& row) { return registry_pid_value(row.column_int64(0)); });
}

std::optional<std::string> registry_address(const Murlery& murlery, std::string_view id) {
  return lookup(murlery, id, "SELECT address FROM agents WHERE id = ?1",
                [](const SqliteStatement& row) { return row.column_text(0); });
}

std::optional<RegistryEntry> registry_lookup(const Murlery& murlery, std::string_view id) {
  return lookup(
      murlery, id, "SELECT address, pid FROM agents WHERE id = ?1",
      [](const SqliteStatement& row) -> std::optional<RegistryEntry> {
        auto address = row.column_text(0);
        if (!address)
          return std::nullopt;
        return RegistryEntry{std::move(*address), registry_pid_value(row.column_int64(1))};
      });
}

std::expected<void, StoreError> registry_remove(const Murlery& murlery, std::string_view id) {
  auto db = open_registry(murlery);
  if (!db) {
    return std::unexpected(db.error());
  }
  return run_with_text(*db, "DELETE FROM agents WHERE id = ?1", id);
}

std::expected<void, StoreError> registry_remove_judged(const Murlery& murlery,
                                                       const RegisteredAgent& agent) {
  auto db = open_registry(murlery);
  if (!db) {
    return std::unexpected(db.error());
  }
  return delete_judged(*db, agent.id, agent.pid, agent.address);
}

bool registered_listener_alive(const Murlery& murlery, const RegisteredAgent& agent) {
  // An id the perch rule rejects has no perch, hence no record to say more.
  const auto perch = murlery.perch(agent.id);
  return perch ? recorded_process_alive(*perch, agent.pid) : process_alive(agent.pid);
}

ListenerProbe probe_registered_listener(const Murlery& murlery, const RegisteredAgent& agent,
                                        std::chrono::milliseconds wait) {
  ListenerProbe probe;
  probe.alive = registered_listener_alive(murlery, agent);
  // The connection only proves that someone accepts there; it is closed
  // unused at once.
  const auto address = parse_socket_address(agent.address);
  probe.answers = address && TcpStream::connect(*address, wait).has_value();
  return probe;
}

std::expected<void, StoreError> registry_register(const Murlery& murlery, const AgentRow& row) {
  auto db = open_registry(murlery);
  if (!db) {
    return std::unexpected(db.error());
  }
  // IMMEDIATE: the write lock from the start, so the busy timeout covers
  // the whole transaction instead of failing it half-way.
  if (auto begun = db->execute("BEGIN IMMEDIATE"); !begun) {
    return begun;
  }
  auto insert = db->prepare(
      "INSERT OR REPLACE INTO agents (id, address, pid, started) VALUES (?1, ?2, ?3, ?4)");
  if (!insert) {
    (void)db->execute("ROLLBACK");
    return std::unexpected(insert.error());
  }
  auto others = db->prepare("DELETE FROM agents WHERE address = ?1 AND id <> ?2");
  if (!others) {
    (void)db->execute("ROLLBACK");
    return std::unexpected(others.error());
  }
  auto written = first_failure({insert->bind_text(1, row.id), insert->bind_text(2, row.address),
                                insert->bind_int64(3, row.pid), insert->bind_text(4, row.started),
                                others->bind_text(1, row.address), others->bind_text(2, row.id)});
  if (written)
    written = insert->run();
  if (written)
    written = others->run();
  if (written)
    written = db->execute("COMMIT");
  if (!written)
    (void)db->execute("ROLLBACK");
  return written;
}

std::expected<void, StoreError> registry_unregister(const Murlery& murlery, const AgentRow& row) {
  auto db = open_registry(murlery);
  if (!db) {
    return std::unexpected(db.error());
  }
  return delete_judged(*db, row.id, row.pid, row.address);
}

std::expected<void, StoreError> registry_prune(const Murlery& murlery) {
  return registry_prune(murlery, [&murlery](const RegisteredAgent& agent) {
    return registered_listener_alive(murlery, agent);
  });
}

std::expected<void, StoreError> registry_prune(const Murlery& murlery, const ListenerJudge& alive) {
  auto db = open_registry(murlery);
  if (!db) {
    return std::unexpected(db.error());
  }

  // Every row is read, and the read finished, before the first delete.
  std::vector<RegisteredAgent> agents;
  {
    auto query = db->prepare("SELECT id, address, pid FROM agents");
    if (!query) {
      return std::unexpected(query.error());
    }
    while (true) {
      auto row = query->step();
      if (!row) {
        return std::unexpected(row.error());
      }
      if (!*row) {
        break;
      }
      if (auto agent = read_agent(*query))
        agents.push_back(std::move(*agent));
    }
  }

  // One statement per row, each its own transaction: rows removed before a
  // failure stay removed.
  for (const auto& agent : agents) {
    if (alive(agent)) {
      continue;
    }
    if (auto removed = delete_judged(*db, agent.id, agent.pid, agent.address); !removed) {
      return removed;
    }
  }
  return {};
}

std::expected<RegistryListing, StoreError> list_registry_read_only(const Murlery& murlery) {
  const auto file = murlery.registry_file();
  // A read-only open creates nothing, so there is no test-then-open race:
  // the file is looked for only once the open has failed.
  auto db = SqliteDb::open(file, SqliteDb::Access::ReadOnly);
  if (db) {
    if (auto timeout = db->set_busy_timeout(kSqliteBusyTimeout); !timeout) {
      db = std::unexpected(timeout.error());
    }
  }
  if (!db && !path_exists(file)) {
    return RegistryListing{RegistryListing::State::NoFile, {}};
  }
  if (!db) {
    return std::unexpected(db.error());
  }
  auto query = db->prepare("SELECT id, address, pid FROM agents");
  if (!query) {
    return RegistryListing{RegistryListing::State::NoTable, {}};
  }
  RegistryListing listing{RegistryListing::State::Rows, {}};
  for (auto more = query->step(); more && *more; more = query->step()) {
    if (auto agent = read_agent(*query))
      listing.agents.push_back(std::move(*agent));
  }
  return listing;
}

}  // namespace kiv
