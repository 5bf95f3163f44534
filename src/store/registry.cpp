#include "store/registry.h"

#include <limits>
#include <utility>
#include <vector>

#include "home/process.h"
#include "store/sqlite_db.h"

namespace kiv {
namespace {

constexpr std::string_view kCreateAgents =
    "CREATE TABLE IF NOT EXISTS agents ("
    "id TEXT PRIMARY KEY, "
    "address TEXT NOT NULL, "
    "pid INTEGER NOT NULL, "
    "started TEXT NOT NULL)";

// The murlery itself is not created here: murlery_dir made sure of it.
std::expected<SqliteDb, StoreError> open_registry(const std::filesystem::path& murlery) {
  auto db = SqliteDb::open_shared(murlery / kRegistryFileName);
  if (!db) {
    return db;
  }
  if (auto created = db->execute(kCreateAgents); !created) {
    return std::unexpected(created.error());
  }
  return db;
}

// A stored pid is a process id only within 0..4294967295; anything else
// makes the row unreadable rather than naming some other process.
std::optional<std::uint32_t> to_pid(std::optional<std::int64_t> value) {
  if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*value);
}

// The first row of `sql` with ?1 = id, handed to `read`; absent on every
// failure.
template <typename Read>
auto lookup(std::string_view id, const std::filesystem::path& murlery, std::string_view sql,
            Read read) -> decltype(read(std::declval<const SqliteStatement&>())) {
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

std::optional<std::uint32_t> registry_pid(std::string_view id,
                                          const std::filesystem::path& murlery) {
  return lookup(id, murlery, "SELECT pid FROM agents WHERE id = ?1",
                [](const SqliteStatement& row) { return to_pid(row.column_int64(0)); });
}

std::optional<std::string> registry_address(std::string_view id,
                                            const std::filesystem::path& murlery) {
  return lookup(id, murlery, "SELECT address FROM agents WHERE id = ?1",
                [](const SqliteStatement& row) { return row.column_text(0); });
}

std::expected<void, StoreError> registry_remove(std::string_view id,
                                                const std::filesystem::path& murlery) {
  auto db = open_registry(murlery);
  if (!db) {
    return std::unexpected(db.error());
  }
  return delete_agent(*db, id);
}

std::expected<void, StoreError> registry_prune(const std::filesystem::path& murlery) {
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
      auto pid = to_pid(query->column_int64(1));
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
