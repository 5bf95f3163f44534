/*
 * Sends a question and then polls the sender's own spool for the answer. The highest row id is
 * read before the send and becomes the lower bound of the search; each row found raises it, so the
 * loop only moves forward. A row is marked delivered before its text is judged, and the first one
 * that is ours and readable ends the ring. Store failures at any step end it as Unreadable.
 */
#include "ops/ring.h"

#include <array>
#include <string>
#include <thread>

#include "base/utf8.h"
#include "home/clock.h"
#include "ops/sender_perch.h"
#include "storage/spool.h"
#include "storage/spool_reader.h"
#include "storage/spool_replies.h"

namespace kiv {
namespace {

// Sent maps to SentAndReplied ahead of time: ring_result returns that status only once a reply is
// filled in, and a time-out becomes an error instead.
RingStatus ring_status(SendStatus status) {
  switch (status) {
    case SendStatus::Sent:
      return RingStatus::SentAndReplied;
    case SendStatus::Queued:
      return RingStatus::Queued;
    case SendStatus::NoPerch:
      return RingStatus::NoPerch;
    case SendStatus::EmptyMessage:
      return RingStatus::EmptyMessage;
  }
  return RingStatus::NoPerch;
}

OpError unreadable(std::string_view from, const StoreError& error) {
  return OpError{OpError::Kind::Unreadable,
                 "cannot read the spool of " + std::string(from) + ": " + error.to_string()};
}

// Rounds to the nearest tenth, halves up, and drops a zero tenth: 30000 ms gives 300 tenths and
// "30 s", 1250 ms gives 13 and "1.3 s", 40 ms gives "0 s".
std::string seconds_text(std::chrono::milliseconds timeout) {
  const auto tenths = (timeout.count() + 50) / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0)
    text += "." + std::to_string(tenths % 10);
  return text + " s";
}

}  // namespace

std::expected<RingOutcome, OpError> ring_result(const Home& home, std::string_view target,
                                                std::string_view from, std::string_view body,
                                                const RingOptions& options) {
  if (from.empty()) {
    return std::unexpected(OpError{OpError::Kind::MissingArgument,
                                   "a ring needs a sender to answer: give --from ID or set MURL"});
  }
  if (!is_valid_utf8(from) || !is_valid_agent_id(from)) {
    return std::unexpected(
        OpError{OpError::Kind::InvalidInput, "the sender of a ring must be a valid agent id"});
  }
  // Reports no failure itself; a perch that cannot be used shows up when the spool is opened
  // below.
  ensure_sender_perch(home, from);
  const auto own_perch = home.perch(from);
  if (!own_perch)
    return std::unexpected(OpError{OpError::Kind::InvalidInput, own_perch.error().message()});
  auto spool = open_spool(*own_perch, MissingPerch::Create);
  if (!spool)
    return std::unexpected(unreadable(from, spool.error()));
  // Noted before the question leaves, so an answer faster than this
  // function is never taken for an older message.
  auto seen = highest_message_id(*spool);
  if (!seen)
    return std::unexpected(unreadable(from, seen.error()));

  auto sent = send_message(home, target, from, body, {}, options.text);
  if (!sent)
    return std::unexpected(std::move(sent.error()));
  RingOutcome outcome{.target = std::string(target),
                      .status = ring_status(sent->outcome.status),
                      .reply = std::nullopt};
  if (outcome.status != RingStatus::SentAndReplied)
    return outcome;

  // Counted from the end of the send, so a slow delivery does not eat into the wait; the steady
  // clock ignores changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  std::int64_t after = *seen;
  for (;;) {
    auto later = first_message_from(*spool, target, after, options.max_reply_bytes);
    if (!later)
      return std::unexpected(unreadable(from, later.error()));
    if (*later) {
      const LaterMessage& row = **later;
      // Raised before the row is judged, so a row that is skipped is not found again.
      after = row.id;
      const std::array<std::int64_t, 1> ids{row.id};
      auto taken = mark_delivered(*spool, ids, unix_now());
      if (!taken)
        return std::unexpected(unreadable(from, taken.error()));
      // A direct row was journaled by the sender's own listener, which
      // prints it whoever marks it; a queued row is the answer of whoever
      // took it.
      const bool ours = !taken->empty() || row.via == Via::Direct;
      if (ours && row.body && is_valid_utf8(*row.body)) {
        outcome.reply = *row.body;
        return outcome;
      }
      continue;  // look at the next row at once
    }
    // Tested only after a look that found nothing, so even a zero time-out looks once.
    if (std::chrono::steady_clock::now() >= deadline)
      break;
    std::this_thread::sleep_for(options.poll);
  }
  return std::unexpected(OpError{
      OpError::Kind::NoReply, "the question was delivered to " + std::string(target) +
                                  ", but no answer came within " + seconds_text(options.timeout)});
}

}  // namespace kiv
