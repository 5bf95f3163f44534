// The messages a spool keeps, delivered or not, for a person looking back:
// read without writing anything, through a read-only connection to a file
// that must already exist, so looking never creates a perch or a spool.
//
// Thread safety: safe from any thread; opens and closes its own connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "storage/spool.h"
#include "storage/spool_reader.h"
#include "storage/store_error.h"

namespace kiv {

struct KeptMessage {
  std::int64_t id = 0;
  std::optional<std::string> from;  // absent: not text, or above the limit
  std::optional<std::string> body;  // absent: not text, or above the limit
  std::optional<std::int64_t> created_at;
  std::int64_t delivered = 0;  // 0 while pending; else when it was taken
  Via via = Via::Spool;
};

// The newest `limit` rows of the spool at `spool_file`, oldest first.
std::expected<std::vector<KeptMessage>, StoreError> read_history(
    const std::filesystem::path& spool_file, std::size_t limit, std::size_t max_value_bytes);

// What waits unread in the spool at `spool_file` for a reader with this
// limit (spool_reader.h's rule, read-only): the count and the first
// `max_senders` senders.
std::expected<WaitingMail, StoreError> read_waiting_mail(const std::filesystem::path& spool_file,
                                                         std::int64_t now,
                                                         std::size_t max_value_bytes,
                                                         std::size_t max_senders);

}  // namespace kiv
