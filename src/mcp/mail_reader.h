// The agent's mail as the tools return it: the messages of its spool, each
// in the JSON form that `murl listen --json` prints, so that one shape
// serves the command line and the model.
//
// An agent without a perch has had no mail yet: that is an empty list, not
// an error, and nothing is created.
//
// Thread safety: safe from any thread; each call opens its own connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "home/home.h"
#include "mcp/json_rpc.h"

namespace kiv::mcp {

struct MailRequest {
  std::size_t limit = 50;
  bool peek = false;
};

// A JSON array of the messages, oldest first; unless peeking, they are
// marked delivered. The error is a sentence for the model.
std::expected<Json, std::string> read_mail(const Home& home, std::string_view id,
                                           const MailRequest& request);

// True once a message waits, false at the deadline.
std::expected<bool, std::string> wait_for_mail(const Home& home, std::string_view id,
                                               std::chrono::steady_clock::time_point deadline);

}  // namespace kiv::mcp
