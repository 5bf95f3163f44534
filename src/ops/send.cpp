#include "ops/send.h"

#include <filesystem>

#include "home/file_io.h"
#include "home/home.h"
#include "home/perch.h"
#include "store/frame.h"
#include "store/spool.h"
#include "base/utf8.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// The online answer is taken once, before anything is written, and alone
// decides between Sent and Queued.
bool target_online(std::string_view target) {
  const auto ready = ready_path(target);
  return ready && path_exists(*ready) && is_online(target);
}

bool has_perch(std::string_view target) {
  const auto perch = perch_dir(target);
  return perch && path_exists(*perch);
}

}  // namespace

std::expected<SendOutcome, std::string> send_result(std::string_view target, std::string_view from,
                                                    std::string_view body) {
  // The sender goes into the frame's reply-to line, which ends at the first
  // line feed: a line break in it would let the sender forge that line and
  // the start of the body for the receiver.
  if (from.find_first_of("\r\n") != std::string_view::npos) {
    return std::unexpected(std::string("sender id must not contain a line break"));
  }

  SendOutcome outcome{
      .target = std::string(target), .status = SendStatus::NoPerch, .queued = false};
  const bool online = target_online(target);
  if (!online && !has_perch(target))
    return outcome;

  const std::string_view message = trim_unicode_whitespace(body);
  if (message.empty()) {
    outcome.status = SendStatus::EmptyMessage;
    return outcome;
  }

  const fs::path murlery = murlery_dir();
  if (!deliver_direct(target, from, message, murlery)) {
    // A message that went nowhere must not be reported as sent or queued.
    if (auto queued = spool_enqueue(target, from, message, murlery); !queued) {
      return std::unexpected("could not deliver or queue the message for " + std::string(target) +
                             ": " + queued.error().to_string());
    }
  }
  outcome.status = online ? SendStatus::Sent : SendStatus::Queued;
  outcome.queued = !online;
  return outcome;
}

}  // namespace kiv
