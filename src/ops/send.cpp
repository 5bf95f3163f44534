#include "ops/send.h"

#include <string>

#include "base/utf8.h"
#include "home/file_io.h"
#include "home/perch.h"
#include "store/delivery.h"
#include "store/spool.h"

namespace kiv {

std::expected<SendOutcome, OpError> send_result(const Home& home, std::string_view target,
                                                std::string_view from, std::string_view body) {
  // The sender goes into the frame's reply-to line, which ends at the first
  // line feed: a line break in it would let the sender forge that line and
  // the start of the body for the receiver.
  if (from.find_first_of("\r\n") != std::string_view::npos) {
    return std::unexpected(
        OpError{OpError::Kind::InvalidInput, "sender id must not contain a line break"});
  }

  SendOutcome outcome{
      .target = std::string(target), .status = SendStatus::NoPerch, .queued = false};
  // An id that cannot name a perch is neither online nor has one, and
  // touches nothing on disk.
  const auto perch = home.perch(target);
  if (!perch)
    return outcome;
  // The online answer is taken once, before anything is written, and alone
  // decides between Sent and Queued.
  const bool online = perch_is_online(*perch);
  if (!online && !path_exists(perch->dir()))
    return outcome;

  const std::string_view message = trim_unicode_whitespace(body);
  if (message.empty()) {
    outcome.status = SendStatus::EmptyMessage;
    return outcome;
  }

  if (!deliver_direct(perch->murlery(), target, from, message)) {
    // A message that went nowhere must not be reported as sent or queued.
    if (auto queued = spool_enqueue(*perch, from, message); !queued) {
      return std::unexpected(OpError{OpError::Kind::NotDelivered,
                                     "could not deliver or queue the message for " +
                                         std::string(target) + ": " + queued.error().to_string()});
    }
  }
  outcome.status = online ? SendStatus::Sent : SendStatus::Queued;
  outcome.queued = !online;
  return outcome;
}

std::expected<SendOutcome, OpError> send_result(std::string_view target, std::string_view from,
                                                std::string_view body) {
  return send_result(Home::from_process_environment(), target, from, body);
}

}  // namespace kiv
