#include "ops/send.h"

#include <optional>
#include <string>
#include <utility>

#include "base/utf8.h"
#include "os/file_io.h"
#include "home/perch.h"
#include "wire/delivery.h"
#include "storage/spool.h"

namespace kiv {

namespace {

// The outcome names the target, the frame and the spool carry the sender
// and the body, and all of them are text: what is not UTF-8 could be stored
// or sent but never reported, so it is refused before anything is done.
std::optional<OpError> refusal(std::string_view target, std::string_view from,
                               std::string_view body) {
  const auto invalid = [](std::string what) {
    return OpError{OpError::Kind::InvalidInput, what + " is not valid UTF-8"};
  };
  if (!is_valid_utf8(target))
    return invalid("target id");
  if (!is_valid_utf8(from))
    return invalid("sender id");
  if (!is_valid_utf8(body))
    return invalid("message");
  // The sender goes into the frame's reply-to line, which ends at the first
  // line feed: a line break in it would let the sender forge that line and
  // the start of the body for the receiver.
  if (from.find_first_of("\r\n") != std::string_view::npos)
    return OpError{OpError::Kind::InvalidInput, "sender id must not contain a line break"};
  return std::nullopt;
}

}  // namespace

std::expected<SendOutcome, OpError> send_result(const Home& home, std::string_view target,
                                                std::string_view from, std::string_view body) {
  if (auto refused = refusal(target, from, body))
    return std::unexpected(std::move(*refused));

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
