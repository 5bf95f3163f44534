// The network side of an agent: accepts connections on its listening socket
// and reads one frame from each, all connections at once in one poll loop,
// so that a connection that stalls or trickles never delays another, and
// hands every whole frame to the agent's journal. It never prints: what the
// journal holds is printed by a reader at its own pace (listener.h), so a
// slow or failing output never holds up the network.
//
// Frames that became whole in the same round of the loop go to the journal
// together, in one commit. An acknowledged frame (ack_frame.h) is answered
// after that commit: 'A' once committed, 'B' when the commit failed (the
// journal bounds how long it waits for the file), 'N' when it names
// another target, 'L' when its body is above `max_bytes` (answered as soon
// as the frame's length shows it, when it can). A plain frame is never answered; one
// whose commit failed is kept and tried again with the next commit.
//
// Every connection is hostile until its frame is whole:
//   - a length above `max_bytes` closes the connection at once, unless
//     its first bytes begin an acknowledged header (for which 64 KiB more
//     are allowed; its body must then be within `max_bytes`);
//   - a connection that sends no byte within `first_bytes` of its accept,
//     or whose frame is not whole within `frame_deadline` of it, is closed;
//     an accept's time is taken after the wait that found it, and a
//     connection whose bytes are waiting to be read is never closed for
//     time (a listener that was paused reads what came meanwhile);
//   - a connection that ends early is a truncated frame, dropped;
//   - a payload that is empty, not UTF-8, or an acknowledged header out of
//     form, is dropped.
// Each drop is a notice on the sink, at a bounded rate (notice_limiter.h);
// serving goes on. A connection that closes without sending a byte (a
// probe whether anyone listens) is not a drop and says nothing.
//
// Memory is bounded: the payloads above 64 KiB under way together never
// reserve more than `partial_budget` (or `max_bytes`, when larger); such a
// frame whose length does not fit waits, unread, until others finish.
// Frames of up to 64 KiB never wait, so large frames that trickle in cannot
// hold up short messages. At most
// `max_connections` are open at once; when the table is full, the
// connection that has waited longest without sending a byte makes room for
// a new one, so idle connections cannot hold the door shut.
//
// Thread safety: one thread runs serve(); the sink may be shared with other
// threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "agent/message_sink.h"
#include "os/server_socket.h"

namespace kiv {

inline constexpr std::uint32_t kDefaultMaxBytes = 16u << 20;

struct ServerLimits {
  std::uint32_t max_bytes = kDefaultMaxBytes;
  std::chrono::milliseconds frame_deadline{10'000};
  std::chrono::milliseconds first_bytes{3'000};
  std::size_t max_connections = 256;
  std::size_t partial_budget = std::size_t{64} << 20;
  // After closing is asked for: how long the listener still accepts (for
  // senders that looked the address up just before; what waits in the
  // backlog then is still taken), and how long the connections then open
  // may still take to finish their frames.
  std::chrono::milliseconds closing_grace{200};
  std::chrono::milliseconds closing_limit{2'000};
};

// A whole frame, checked and taken apart. Views that live for the call.
struct IncomingFrame {
  std::string_view from;
  std::string_view body;
  std::string_view message_id;  // '' for a plain frame
};

// Commits `frames` to the agent's journal in one transaction; true once
// they are committed, false when none is.
using FrameJournal = std::function<bool(std::span<const IncomingFrame> frames)>;

// Serves `listener` for the agent `own_id` until `closing()` turns true
// (asked at least every 100 ms), then winds down as ServerLimits
// describes, and returns. An error means the wait for the sockets itself
// failed.
std::expected<void, std::error_code> serve_frames(ServerSocket listener, const ServerLimits& limits,
                                                  MessageSink& sink,
                                                  const std::function<bool()>& closing,
                                                  std::string_view own_id,
                                                  const FrameJournal& journal);

}  // namespace kiv
