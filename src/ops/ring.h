// ring: ask an agent and wait for its answer.
//
// 1. The sender (required: the answer needs an address) gets its perch and
//    spool, and the spool's highest row id is noted.
// 2. The question is sent as send_message sends it. NoPerch and
//    EmptyMessage end the ring with that status; Queued (the target was
//    not online) ends it at once, since no one is there to answer.
// 3. Otherwise the sender's spool is watched for the first row from the
//    target above the noted id: an answer queued there, or journaled by the
//    sender's own listener. Ids, not `created_at`, order them: a second
//    holds many rows.
// 4. The answer is consumed under the one-reader rule: the ring marks it
//    delivered, and reports it only when its mark took the row, or when the
//    row is a direct one, which the sender's own listener journaled and
//    prints whoever marks it. A queued row another reader took (a second
//    ring, `murl inbox`) is theirs, and the ring waits for the next one.
//
// Errors: the sender missing or refused (MissingArgument, InvalidInput);
// send's own errors; the sender's spool unusable (Unreadable); no answer
// within the time-out (NoReply).
//
// Thread safety: runs on the caller's thread and blocks up to the time-out
// beyond what the send takes.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string_view>

#include "home/home.h"
#include "ops/op_error.h"
#include "ops/outcomes.h"
#include "ops/send.h"

namespace kiv {

struct RingOptions {
  std::chrono::milliseconds timeout{30000};
  // How often the spool is looked at while waiting.
  std::chrono::milliseconds poll{25};
  BodyText text = BodyText::Trimmed;
  // A longer answer is skipped as unreadable, as a listener drops it.
  std::uint32_t max_reply_bytes = 16u << 20;
};

std::expected<RingOutcome, OpError> ring_result(const Home& home, std::string_view target,
                                                std::string_view from, std::string_view body,
                                                const RingOptions& options = {});

}  // namespace kiv
