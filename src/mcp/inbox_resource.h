// The agent's mail as a resource, murl://inbox: how many messages wait and
// from whom, for a client that shows it or subscribes to it. Reading it
// marks nothing.
//
// Thread safety: safe from any thread; each call opens its own connection.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "home/home.h"
#include "mcp/json_rpc.h"

namespace kiv::mcp {

inline constexpr std::string_view kInboxUri = "murl://inbox";

// {"resources": [...]}, the result of resources/list.
Json resource_list();

// {"unread": N, "senders": [...]}, senders in the order their first
// waiting message came.
std::expected<Json, std::string> inbox_summary(const Home& home, std::string_view id);

// What changes when mail comes or is read: the number waiting and the
// newest row. Zero for a spool that is not there or cannot be read.
struct InboxMark {
  std::int64_t pending = 0;
  std::int64_t newest = 0;
  bool operator==(const InboxMark&) const = default;
};

InboxMark inbox_mark(const Home& home, std::string_view id);

}  // namespace kiv::mcp
