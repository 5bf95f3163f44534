// Looking back into a spool for what came after a point: the highest row id
// a reader has seen, and the first later row from one sender, delivered or
// not. A ring notes the first before it asks and waits on the second for
// its answer; ids rather than `created_at`, which has whole seconds only.
//
// Thread safety: a connection belongs to one thread at a time (sqlite_db.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "storage/spool.h"
#include "storage/sqlite_db.h"
#include "storage/store_error.h"

namespace kiv {

// The greatest row id in the spool, 0 when it holds none.
std::expected<std::int64_t, StoreError> highest_message_id(SqliteDb& spool);

struct LaterMessage {
  std::int64_t id = 0;
  std::optional<std::string> body;  // absent: not text, or above the limit
  Via via = Via::Spool;
};

// The first row from `from` with an id above `after_id`, in whatever state.
std::expected<std::optional<LaterMessage>, StoreError> first_message_from(
    SqliteDb& spool, std::string_view from, std::int64_t after_id, std::size_t max_body_bytes);

}  // namespace kiv
