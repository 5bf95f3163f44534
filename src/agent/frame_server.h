// The network side of an agent: accepts connections on its listening socket
// and reads one frame from each, all connections at once in one poll loop,
// so that a connection that stalls or trickles never delays another.
//
// Every connection is hostile until its frame is whole:
//   - a length above `max_bytes` closes the connection at once, before any
//     of its payload is read;
//   - a frame not whole within `frame_deadline` of the accept is closed and
//     its partial payload dropped;
//   - a connection that ends early is a truncated frame, dropped;
//   - a payload that is not UTF-8 is dropped.
// Each drop is one notice on the sink; serving goes on. A connection that
// closes without sending a byte (a probe whether anyone listens) is not a
// drop and says nothing. At most `max_connections` are open at once; more
// wait in the system's backlog.
//
// Thread safety: one thread runs serve(); the sink may be shared with other
// threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>
#include <system_error>

#include "agent/message_sink.h"
#include "os/server_socket.h"

namespace kiv {

inline constexpr std::uint32_t kDefaultMaxBytes = 16u << 20;

struct ServerLimits {
  std::uint32_t max_bytes = kDefaultMaxBytes;
  std::chrono::milliseconds frame_deadline{10'000};
  std::size_t max_connections = 256;
  // After closing is asked for: how long the listener still accepts (for
  // senders that looked the address up just before), and how long the
  // connections then open may still take to finish their frames.
  std::chrono::milliseconds closing_grace{200};
  std::chrono::milliseconds closing_limit{2'000};
};

// Gets a message whose frame was read in full but that the sink refused:
// the sender believes it delivered, so it must be kept somewhere else.
using UndeliveredMessage = std::function<void(std::string_view from, std::string_view body)>;

// Serves `listener` until `closing()` turns true (asked at least every
// 100 ms), then winds down as ServerLimits describes, and returns. Returns
// early, without winding down, when the sink fails; frames already whole
// then go to `undelivered`. An error means the wait for the sockets itself
// failed.
std::expected<void, std::error_code> serve_frames(ServerSocket listener, const ServerLimits& limits,
                                                  MessageSink& sink,
                                                  const std::function<bool()>& closing,
                                                  const UndeliveredMessage& undelivered = {});

}  // namespace kiv
