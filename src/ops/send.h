// send: hand one message from one agent to another.
//
// Order: online test, perch test (a perch that is a link is no perch: nothing
// is written through it), content test (Unicode White_Space trimmed), size
// test, direct delivery of the trimmed body, else the target's spool. The
// status comes from the online answer alone: Sent when the target was online
// at the start, Queued otherwise. A message for a receiver of the
// acknowledged form is delivered only once the receiver says its journal has
// it; the spool row that follows a failed attempt carries the attempt's
// message id, so a reader that sees both shows it once.
//
// Errors: a target, sender id or body that is not valid UTF-8, or a sender
// id holding a line feed or carriage return (InvalidInput), refused before
// anything is touched; a body larger than the target's record says it
// accepts (TooLarge), refused before anything is sent or queued; a message
// that could neither be delivered nor queued (NotDelivered), so that a lost
// message is never reported as sent.
//
// Thread safety: runs on the caller's thread; may block while connecting to
// the target (up to the connect limit, 2 s), while it takes the frame and
// while it answers (each up to the stall limit, 5 s).
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "home/home.h"
#include "ops/op_error.h"
#include "ops/outcomes.h"
#include "wire/delivery.h"

namespace kiv {

// What is sent of the body: the body trimmed of Unicode White_Space at both
// ends, or every byte as given (code and patches keep their indentation);
// either way a body that is empty once trimmed is not sent.
enum class BodyText { Trimmed, Verbatim };

// Where a message that went somewhere went.
enum class SendRoute {
  None,    // nowhere: NoPerch or EmptyMessage
  Direct,  // to the target's listener (see DirectAttempt for how)
  Spool,   // into the target's spool
};

// The outcome, and beside it how the message went, for a front that tells
// people (the outcome's JSON does not carry it).
struct SendReport {
  SendOutcome outcome;
  SendRoute route = SendRoute::None;
  // The direct attempt, when one was made; for Spool, why it did not do.
  std::optional<DirectAttempt> attempt{};
};

std::expected<SendReport, OpError> send_message(const Home& home, std::string_view target,
                                                std::string_view from, std::string_view body,
                                                const DeliveryLimits& limits = {},
                                                BodyText text = BodyText::Trimmed);

std::expected<SendOutcome, OpError> send_result(const Home& home, std::string_view target,
                                                std::string_view from, std::string_view body);

// The same on the home that the process environment names now.
std::expected<SendOutcome, OpError> send_result(std::string_view target, std::string_view from,
                                                std::string_view body);

}  // namespace kiv
