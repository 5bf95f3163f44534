#include "ops/send.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/utf8.h"
#include "home/info_record.h"
#include "home/perch.h"
#include "os/file_io.h"
#include "storage/spool.h"
#include "wire/ack_frame.h"
#include "wire/delivery.h"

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

// A perch that is a link (or a junction) leads out of the home, and the
// agent's own side refuses it; a message must not be queued where no reader
// of the home will look.
bool perch_is_link(const Perch& perch) {
  std::error_code error;
  const auto type = std::filesystem::symlink_status(perch.dir(), error).type();
  if (type == std::filesystem::file_type::symlink)
    return true;
  return type == std::filesystem::file_type::directory && !is_plain_directory(perch.dir());
}

// A body the target's record says it would not take is refused before it
// goes anywhere: sent, it would be dropped; queued, it could never be read.
std::optional<OpError> oversize(const Perch& perch, std::string_view target,
                                std::string_view message) {
  const auto info = read_info(perch);
  if (!info || !info->max_message_bytes || message.size() <= *info->max_message_bytes)
    return std::nullopt;
  return OpError{OpError::Kind::TooLarge, "message of " + std::to_string(message.size()) +
                                              " bytes is longer than " + std::string(target) +
                                              " accepts (" +
                                              std::to_string(*info->max_message_bytes) + " bytes)"};
}

}  // namespace

std::expected<SendReport, OpError> send_message(const Home& home, std::string_view target,
                                                std::string_view from, std::string_view body,
                                                const DeliveryLimits& limits, BodyText text) {
  if (auto refused = refusal(target, from, body))
    return std::unexpected(std::move(*refused));

  SendReport report{
      .outcome = {.target = std::string(target), .status = SendStatus::NoPerch, .queued = false}};
  // An id that cannot name a perch is neither online nor has one, and
  // touches nothing on disk.
  const auto perch = home.perch(target);
  if (!perch || perch_is_link(*perch))
    return report;
  // The online answer is taken once, before anything is written, and alone
  // decides between Sent and Queued.
  const bool online = perch_is_online(*perch);
  if (!online && !path_exists(perch->dir()))
    return report;

  const std::string_view trimmed = trim_unicode_whitespace(body);
  const std::string_view message = text == BodyText::Verbatim ? body : trimmed;
  if (trimmed.empty()) {
    report.outcome.status = SendStatus::EmptyMessage;
    return report;
  }
  if (auto refused = oversize(*perch, target, message))
    return std::unexpected(std::move(*refused));

  // One id for the direct attempt and the spool row after it: a receiver
  // whose answer was lost may have the message already, and its reader
  // shows the second copy as the same message.
  const std::string message_id = new_message_id();
  report.attempt = deliver_direct(perch->murlery(), target, from, message, message_id, limits);
  report.route = SendRoute::Direct;
  if (!report.attempt->delivered()) {
    // A message that went nowhere must not be reported as sent or queued.
    const NewMessage queued_message{.from = from, .body = message, .message_id = message_id};
    if (auto queued = spool_enqueue(*perch, queued_message); !queued) {
      return std::unexpected(OpError{OpError::Kind::NotDelivered,
                                     "could not deliver or queue the message for " +
                                         std::string(target) + ": " + queued.error().to_string()});
    }
    report.route = SendRoute::Spool;
  }
  report.outcome.status = online ? SendStatus::Sent : SendStatus::Queued;
  report.outcome.queued = !online;
  return report;
}

std::expected<SendOutcome, OpError> send_result(const Home& home, std::string_view target,
                                                std::string_view from, std::string_view body) {
  auto report = send_message(home, target, from, body);
  if (!report)
    return std::unexpected(std::move(report.error()));
  return std::move(report->outcome);
}

std::expected<SendOutcome, OpError> send_result(std::string_view target, std::string_view from,
                                                std::string_view body) {
  return send_result(Home::from_process_environment(), target, from, body);
}

}  // namespace kiv
