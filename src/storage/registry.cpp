#include "storage/registry.h"

#include <limits>
#include <utility>
#include <vector>

#include "os/process.h"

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

std::expected<void, StoreError> delete_agent(SqliteDb& db, std::string_view id) {
  auto statement = db.prepare("DELETE FROM agents WHERE id = ?1");
  if (!statement) {
    return std::unexpected(statement.error());
  }
  if (auto bound = statement->bind_text(1, id); !bound) {
    return bound;
  }
  return statement->run();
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

std::expected<void, StoreError> registry_remove(const Murlery& murlery, std::string_view id) {
  auto db = open_registry(murlery);
  if (!db) {
    return std::unexpected(db.error());
  }
  return delete_agent(*db, id);
}

std::expected<void, StoreError> registry_register(const Murlery& murlery, const AgentRow& row) {
  auto db = open_registry(murlery);
  if (!db) {
    return std::unexpected(db.error());
  }
  auto insert = db->prepare(
      "INSERT OR REPLACE INTO agents (id, address, pid, started) VALUES (?1, ?2, ?3, ?4)");
  if (!insert) {
    return std::unexpected(insert.error());
  }
  for (const auto& bound : {insert->bind_text(1, row.id), insert->bind_text(2, row.address),
                            insert->bind_int64(3, row.pid), insert->bind_text(4, row.started)}) {
    if (!bound) {
      return bound;
    }
  }
  return insert->run();
}

std::expected<void, StoreError> registry_unregister(const Murlery& murlery, const AgentRow& row) {
  auto db = open_registry(murlery);
  if (!db) {
    return std::unexpected(db.error());
  }
  // One statement, so the test of the row and its removal cannot be split
  // by a listener that takes the id over in between.
  auto remove = db->prepare("DELETE FROM agents WHERE id = ?1 AND pid = ?2 AND address = ?3");
  if (!remove) {
    return std::unexpected(remove.error());
  }
  for (const auto& bound : {remove->bind_text(1, row.id), remove->bind_int64(2, row.pid),
                            remove->bind_text(3, row.address)}) {
    if (!bound) {
      return bound;
    }
  }
  return remove->run();
}

std::expected<void, StoreError> registry_prune(const Murlery& murlery) {
  auto db = open_registry(murlery);
  if (!db) {
    return std::unexpected(db.error());
  }

  // Every row is read, and the read finished, before the first delete.
  std::vector<std::pair<std::string, std::uint32_t>> rows;
  {
    auto query = db->prepare("SELECT id, pid FROM agents");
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
      auto id = query->column_text(0);
      auto pid = registry_pid_value(query->column_int64(1));
      if (id && pid) {
        rows.emplace_back(std::move(*id), *pid);
      }
    }
  }

  // One statement per id, each its own transaction: rows removed before a
  // failure stay removed.
  for (const auto& [id, pid] : rows) {
    if (process_alive(pid)) {
      continue;
    }
    if (auto removed = delete_agent(*db, id); !removed) {
      return removed;
    }
  }
  return {};
}

}  // namespace kiv
