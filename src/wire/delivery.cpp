#include "wire/delivery.h"

#include <optional>
#include <string>

#include "home/info_record.h"
#include "home/recorded_listener.h"
#include "os/process.h"
#include "os/socket_address.h"
#include "os/tcp.h"
#include "storage/registry.h"
#include "wire/frame.h"

namespace kiv {
namespace {

// What the receiver's one byte (or the lack of it) means.
DirectAttempt judge_answer(const std::expected<std::optional<char>, std::error_code>& read) {
  if (!read || !*read)
    return {DirectResult::NoAnswer, std::nullopt};
  const auto answer = ack_answer(**read);
  if (answer == AckAnswer::Accepted)
    return {DirectResult::Accepted, std::nullopt};
  if (answer)
    return {DirectResult::Refused, answer};
  return {DirectResult::NoAnswer, std::nullopt};
}

}  // namespace

DirectAttempt deliver_direct(const Murlery& murlery, std::string_view target, std::string_view from,
                             std::string_view body, std::string_view message_id,
                             const DeliveryLimits& limits) {
  const auto entry = registry_lookup(murlery, target);
  if (!entry) {
    return {DirectResult::NoAddress, std::nullopt};
  }
  // An address that does not parse says nothing about whether the agent is
  // gone, so its row stays.
  const auto address = parse_socket_address(entry->address);
  if (!address) {
    return {DirectResult::NoAddress, std::nullopt};
  }
  // Without a readable pid there is nothing to judge by, and nothing that
  // names the row for a removal: it is only ever tried.
  const std::optional<RegisteredAgent> judged =
      entry->pid ? std::optional(RegisteredAgent{std::string(target), entry->address, *entry->pid})
                 : std::nullopt;
  // A listener of this project that no longer holds its lock is gone, even
  // if its pid was reused and its port now belongs to someone else, whom
  // the frame would reach. Its row goes; the message is queued.
  const auto perch = murlery.perch(target);
  // An id the perch rule rejects has no record, and gets the plain frame.
  const auto info = perch ? read_info(*perch) : std::nullopt;
  const auto recorded =
      judged && perch ? recorded_listener(*perch, info, judged->pid) : RecordedListener::Unknown;
  if (recorded == RecordedListener::Gone) {
    (void)registry_remove_judged(murlery, *judged);
    return {DirectResult::Unreachable, std::nullopt};
  }

  // Whether the target's record says it answers the acknowledged frame.
  const bool acknowledged = info && info->ack_version == kAckVersion;
  std::optional<std::string> frame;
  if (acknowledged) {
    const std::string id = message_id.empty() ? new_message_id() : std::string(message_id);
    frame = build_ack_frame(id, target, from, body);
  } else {
    frame = build_frame(from, body);
  }
  if (!frame) {
    return {DirectResult::Unsendable, std::nullopt};
  }

  auto stream = TcpStream::connect(*address, limits.connect);
  if (!stream) {
    // Only a dead agent loses its row: a live one may just be restarting its
    // listener. The row removed is the one judged, not one written since.
    if (judged && recorded == RecordedListener::Unknown && !process_alive(judged->pid)) {
      (void)registry_remove_judged(murlery, *judged);
    }
    return {DirectResult::Unreachable, std::nullopt};
  }
  // Length and payload go out as one buffer through one write loop; the
  // stream keeps no buffer of its own, so nothing is left to flush after it.
  if (!stream->write_all(*frame, limits.stall)) {
    // A receiver that refuses a frame by its length may answer and close
    // before taking the rest; its answer, when already here, says why.
    DirectAttempt attempt{DirectResult::Cut, std::nullopt};
    if (acknowledged) {
      if (const auto early = judge_answer(stream->read_byte(std::chrono::milliseconds{0}));
          early.result == DirectResult::Refused) {
        attempt = early;
      }
    }
    // The receiver cannot have read a whole frame (only the length tells
    // where one ends); a reset tells it the frame was cut, and the message
    // goes to the spool instead.
    stream->abort();
    return attempt;
  }
  if (!acknowledged) {
    stream->close();
    return {DirectResult::Written, std::nullopt};
  }
  const auto read = stream->read_byte(limits.stall);
  const DirectAttempt attempt = judge_answer(read);
  if (!read) {
    // Given up on: a reset makes a receiver that answers late fail its
    // write, rather than believe it was heard.
    stream->abort();
  } else {
    stream->close();
  }
  return attempt;
}

}  // namespace kiv
