// send: hand one message from one agent to another.
//
// Order: online test, perch test, content test (Unicode White_Space trimmed),
// direct delivery of the trimmed body, else the target's spool. The status
// comes from the online answer alone: Sent when the target was online at the
// start, Queued otherwise.
//
// Errors: a target, sender id or body that is not valid UTF-8, or a sender
// id holding a line feed or carriage return (InvalidInput), refused before
// anything is touched; a message that could neither be
// delivered nor queued (NotDelivered), so that a lost message is never
// reported as sent.
//
// Thread safety: runs on the caller's thread; may block up to about two
// seconds while connecting to the target.
#pragma once

#include <expected>
#include <string_view>

#include "home/home.h"
#include "ops/op_error.h"
#include "ops/outcomes.h"

namespace kiv {

std::expected<SendOutcome, OpError> send_result(const Home& home, std::string_view target,
                                                std::string_view from, std::string_view body);

// The same on the home that the process environment names now.
std::expected<SendOutcome, OpError> send_result(std::string_view target, std::string_view from,
                                                std::string_view body);

}  // namespace kiv
