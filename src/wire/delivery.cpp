#include "wire/delivery.h"

#include <optional>
#include <string>

#include "home/recorded_listener.h"
#include "os/process.h"
#include "os/socket_address.h"
#include "os/tcp.h"
#include "storage/registry.h"
#include "wire/frame.h"

namespace kiv {

bool deliver_direct(const Murlery& murlery, std::string_view target, std::string_view from,
                    std::string_view body) {
  const auto entry = registry_lookup(murlery, target);
  if (!entry) {
    return false;
  }
  // An address that does not parse says nothing about whether the agent is
  // gone, so its row stays.
  const auto address = parse_socket_address(entry->address);
  if (!address) {
    return false;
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
  const auto recorded =
      judged && perch ? recorded_listener(*perch, judged->pid) : RecordedListener::Unknown;
  if (recorded == RecordedListener::Gone) {
    (void)registry_remove_judged(murlery, *judged);
    return false;
  }
  auto stream = TcpStream::connect(*address, kDeliveryConnectTimeout);
  if (!stream) {
    // Only a dead agent loses its row: a live one may just be restarting its
    // listener. The row removed is the one judged, not one written since.
    if (judged && recorded == RecordedListener::Unknown && !process_alive(judged->pid)) {
      (void)registry_remove_judged(murlery, *judged);
    }
    return false;
  }
  if (!write_message(*stream, from, body)) {
    // The receiver cannot have read a whole frame (only the length tells
    // where one ends); a reset tells it the frame was cut, and the message
    // goes to the spool instead.
    stream->abort();
    return false;
  }
  stream->close();
  return true;
}

}  // namespace kiv
