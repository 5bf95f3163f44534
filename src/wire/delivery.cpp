#include "wire/delivery.h"

#include "os/process.h"
#include "wire/frame.h"
#include "storage/registry.h"
#include "os/socket_address.h"
#include "os/tcp.h"

namespace kiv {

bool deliver_direct(const Murlery& murlery, std::string_view target, std::string_view from,
                    std::string_view body) {
  const auto text = registry_address(murlery, target);
  if (!text) {
    return false;
  }
  // An address that does not parse says nothing about whether the agent is
  // gone, so its row stays.
  const auto address = parse_socket_address(*text);
  if (!address) {
    return false;
  }
  auto stream = TcpStream::connect(*address, kDeliveryConnectTimeout);
  if (!stream) {
    // Only a dead agent loses its row: a live one may just be restarting its
    // listener, and without a known pid there is nothing to judge by.
    const auto pid = registry_pid(murlery, target);
    if (pid && !process_alive(*pid)) {
      (void)registry_remove(murlery, target);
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
