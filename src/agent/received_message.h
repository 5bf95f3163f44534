// A message as the agent hands it on, and its one line of output.
//
//   human:  FROM: BODY            control characters escaped, "(anonymous)"
//                                 for an empty sender
//   json:   {"from":…,"body":…,"via":"direct"|"spool","spool_id":N|null,
//            "queued_at":N|null,"received_at":N}     compact, in this order
//
// Thread safety: pure functions and plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/spool.h"

namespace kiv {

enum class OutputForm { Human, Json };

// Views into text the caller holds for the call. `from` and `body` must be
// valid UTF-8: every source (a frame, a spool row) is checked before a
// message is made from it.
struct ReceivedMessage {
  std::string_view from;
  std::string_view body;
  Via via = Via::Direct;
  std::optional<std::int64_t> spool_id;   // spool messages only
  std::optional<std::int64_t> queued_at;  // Unix seconds; spool messages only
  std::int64_t received_at = 0;           // Unix seconds
};

// The message's line, with its line feed.
std::string message_line(const ReceivedMessage& message, OutputForm form);

}  // namespace kiv
