// `murl inbox ID`: the pending messages of ID's spool, in queue order, on
// the sink, each marked delivered once printed; with Peek printed only.
// Messages above `max_bytes` stay pending and are named in one notice;
// consuming, delivered rows older than `keep_days` are deleted.
// Draining follows spool_drain.h, so an inbox and a listener of the same
// agent running at once may both print a message.
//
// Thread safety: safe from any thread; the sink may be shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "agent/agent_error.h"
#include "agent/message_sink.h"
#include "agent/spool_drain.h"
#include "home/home.h"

namespace kiv {

// An id without a perch, or whose perch is not a directory of the home, is
// an error and nothing is created. A drain that fails part-way is an error
// too; what was printed before stays printed (and, consuming, marked).
std::expected<DrainResult, AgentError> read_inbox(const Home& home, std::string_view id,
                                                  DrainMode mode, std::uint32_t max_bytes,
                                                  MessageSink& sink,
                                                  int keep_days = kDefaultKeepDays,
                                                  std::size_t max_messages = SIZE_MAX);

}  // namespace kiv
