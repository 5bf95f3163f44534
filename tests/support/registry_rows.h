// Test support: registry rows written the way a listening agent writes them,
// and small queries to look at a database afterwards.
//
// Thread safety: each call opens its own connection.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "home/home.h"
#include "storage/registry.h"
#include "storage/sqlite_db.h"

namespace kiv::test_support {

// A stored pid: agents should store an integer, but the column takes any
// value, and the readers must cope.
using StoredPid = std::variant<std::int64_t, std::string>;

inline SqliteDb open_db(const std::filesystem::path& file) {
  auto db = SqliteDb::open(file);
  if (!db)
    throw std::runtime_error(db.error().to_string());
  return std::move(*db);
}

// Inserts one row into the murlery's registry, creating the table as the
// registry does when it is missing.
inline void add_agent(const Murlery& murlery, std::string_view id, std::string_view address,
                      const StoredPid& pid) {
  auto db = open_db(murlery.registry_file());
  ASSERT_TRUE(db.execute(kCreateAgentsTable));
  auto insert =
      db.prepare("INSERT INTO agents (id, address, pid, started) VALUES (?1, ?2, ?3, ?4)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind_text(1, id));
  ASSERT_TRUE(insert->bind_text(2, address));
  if (const auto* number = std::get_if<std::int64_t>(&pid)) {
    ASSERT_TRUE(insert->bind_int64(3, *number));
  } else {
    ASSERT_TRUE(insert->bind_text(3, std::get<std::string>(pid)));
  }
  ASSERT_TRUE(insert->bind_text(4, "2024-01-01T00:00:00Z"));
  ASSERT_TRUE(insert->run());
}

// Column 0 of every row of `sql`, as text (integers in decimal).
inline std::vector<std::string> column_texts(const std::filesystem::path& file,
                                             std::string_view sql) {
  auto db = open_db(file);
  auto query = db.prepare(sql);
  if (!query)
    throw std::runtime_error(query.error().to_string());
  std::vector<std::string> values;
  while (true) {
    auto row = query->step();
    if (!row)
      throw std::runtime_error(row.error().to_string());
    if (!*row)
      return values;
    if (auto text = query->column_text(0)) {
      values.push_back(*text);
    } else if (auto number = query->column_int64(0)) {
      values.push_back(std::to_string(*number));
    } else {
      values.push_back("<other>");
    }
  }
}

inline std::vector<std::string> agent_ids(const Murlery& murlery) {
  return column_texts(murlery.registry_file(), "SELECT id FROM agents ORDER BY id");
}

// The same for a murlery named by its path.
inline void add_agent(const std::filesystem::path& murlery, std::string_view id,
                      std::string_view address, const StoredPid& pid) {
  add_agent(Murlery(murlery), id, address, pid);
}
inline std::vector<std::string> agent_ids(const std::filesystem::path& murlery) {
  return agent_ids(Murlery(murlery));
}

}  // namespace kiv::test_support
