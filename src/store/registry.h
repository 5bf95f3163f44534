// The agent registry: murlery/.registry, a SQLite database with one table
// `agents` (id, address, pid, started) that listening agents write. This
// program only looks rows up and removes them.
//
// Every operation opens its own connection (WAL, busy timeout 5000 ms,
// creating the file and the table when missing) and closes it before it
// returns.
//
// Thread safety: safe from any thread and beside other processes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/store_error.h"

namespace kiv {

inline constexpr std::string_view kRegistryFileName = ".registry";

// Lookups: every failure (file, query, a pid outside 0..4294967295, a value
// of the wrong type) is absent.
std::optional<std::uint32_t> registry_pid(std::string_view id,
                                          const std::filesystem::path& murlery);
std::optional<std::string> registry_address(std::string_view id,
                                            const std::filesystem::path& murlery);

// Removes the row of `id`; an unknown id is a success.
std::expected<void, StoreError> registry_remove(std::string_view id,
                                                const std::filesystem::path& murlery);

// Removes every row whose pid is not a live process; unreadable rows stay.
// All rows are read first; the first failed delete ends it.
std::expected<void, StoreError> registry_prune(const std::filesystem::path& murlery);

}  // namespace kiv
