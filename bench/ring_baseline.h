// The baseline of a ring's round trip, the asker's and the answerer's
// halves written directly against the SQLite C API: note the highest row
// of the asker's spool, (the question goes out as baseline_direct_send),
// the answerer queues its answer into the asker's spool, and the asker
// polls its spool for the first row from the answerer above the noted one
// and marks it delivered.
//
// Thread safety: every call opens its own connection; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::bench {

// The asker's spool at `spool_file` (created with the stores' settings and
// schema): its highest row id, or absent when it cannot be read.
std::optional<std::int64_t> baseline_highest_id(const std::string& spool_file);

// Queues `body` from `from` into the spool at `spool_file`.
bool baseline_answer(const std::string& spool_file, std::string_view from, std::string_view body);

// Polls every `poll` until a row from `from` above `after_id` is there,
// marks it delivered and returns its body; absent after `limit`.
std::optional<std::string> baseline_wait_reply(const std::string& spool_file, std::string_view from,
                                               std::int64_t after_id,
                                               std::chrono::milliseconds poll,
                                               std::chrono::milliseconds limit);

}  // namespace kiv::bench
