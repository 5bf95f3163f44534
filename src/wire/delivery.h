// Direct delivery: hand one message to a registered agent over a TCP
// connection of its own (see frame.h).
//
// A target whose info record advertises the acknowledged form (ack_frame.h,
// ack_version 1) gets that frame and must answer 'A' (its journal holds the
// message) within the stall limit; only then is the message delivered. Any
// other target gets the plain frame, delivered once written in full:
// nothing is read back from it.
//
// Thread safety: safe from any thread; blocks for the connect (at most the
// connect limit), the writes (while the receiver takes bytes; at most the
// stall limit without progress) and the answer (at most the stall limit).
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "home/home.h"
#include "wire/ack_frame.h"
#include "wire/frame.h"

namespace kiv {

inline constexpr std::chrono::milliseconds kDeliveryConnectTimeout{2000};

struct DeliveryLimits {
  // For the connection to be established.
  std::chrono::milliseconds connect = kDeliveryConnectTimeout;
  // For the receiver to take the next byte of the frame, and for its answer.
  std::chrono::milliseconds stall = kFrameStallLimit;
};

// How one attempt ended.
enum class DirectResult {
  Written,      // the plain frame was written in full
  Accepted,     // the receiver answered 'A': the message is in its journal
  NoAddress,    // no registry row, or an address that does not parse
  Unreachable,  // the connection was not established
  Unsendable,   // no frame can carry it (too long for the length field; a
                // target id holding a line feed in the acknowledged form)
  Cut,          // the frame was not written in full (failed or stalled)
  Refused,      // the receiver answered with a refusal (see `answer`)
  NoAnswer,     // end of stream, reset, time-out or a byte of no meaning
};

struct DirectAttempt {
  DirectResult result;
  // The refusal, when the receiver answered one ('N', 'L' or 'B').
  std::optional<AckAnswer> answer;

  // Written or Accepted: nothing is left for the caller to queue.
  bool delivered() const {
    return result == DirectResult::Written || result == DirectResult::Accepted;
  }
};

// Tries to hand the message from `from` to `target` directly. In the
// acknowledged form the frame carries `message_id` (a fresh one is drawn
// when it is empty; a caller that queues the message after a failed attempt
// passes its own, so both copies carry the same id). Every outcome but
// delivered() means the message must still be queued. A row of a listener
// of this project that no longer holds its perch's lock is not used (its
// port may be someone else's now) and is removed; after a failed connection
// any other row is removed when its pid is known and not alive. A removal
// takes only the row that was judged. A frame cut off, or an answer not waited out, ends in a
// reset, so the receiver never takes a part for a whole. Never throws, prints nothing.
DirectAttempt deliver_direct(const Murlery& murlery, std::string_view target, std::string_view from,
                             std::string_view body, std::string_view message_id = {},
                             const DeliveryLimits& limits = {});

}  // namespace kiv
