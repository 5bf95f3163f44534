// history: the messages an agent's spool keeps, delivered or not, newest
// last. Only looks: no directory, perch or spool is created, and nothing is
// marked.
//
// Errors: an id the id rule refuses (InvalidInput); no perch (NoPerch); a
// spool that exists but cannot be read (Unreadable). A perch without a
// spool has kept nothing.
//
// Thread safety: runs on the caller's thread; opens its own connection.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

#include "home/home.h"
#include "ops/op_error.h"
#include "storage/spool_history.h"

namespace kiv {

std::expected<std::vector<KeptMessage>, OpError> history_result(const Home& home,
                                                                std::string_view id,
                                                                std::size_t limit,
                                                                std::size_t max_value_bytes);

}  // namespace kiv
