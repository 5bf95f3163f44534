// `murl listen ID`: the agent ID, in the foreground, until it is asked to
// stop. In order:
//   1. starts receiving (receiver.h): refuses a second listener or an id
//      that is not UTF-8, takes the perch (mode "listen", state "listener",
//      the parent pid only when the options name one), journals frames
//      into the perch's spool and registers;
//   2. drains the spool, creates `ready` and announces
//      "listening as ID at ADDRESS" on the notes stream;
//   3. prints from the journal at the output's pace, on a thread of its
//      own, whenever a commit or .has-messages says there is more
//      (spool_drain.h), so that the network never waits on the output;
//   4. stops on SIGINT/SIGTERM/SIGHUP (Ctrl-C/Ctrl-Break), a `poison` file
//      in the perch, or output that fails: leaves the map, takes what the
//      connections under way and the backlog still bring into the journal
//      (briefly), closes the listener. What was journaled and not printed
//      waits in the spool for the next reader. A stop that blocked output
//      keeps from finishing ends the process after it left the map
//      (stop_watchdog.h).
// Killed outright, it leaves a registry row whose lock nobody holds, which
// senders and the doctor judge gone and remove (never to reach whoever
// takes its port or its pid next), and its messages still queue in the
// spool for the next start.
//
// Thread safety: one listener per process (it uses the process-wide stop
// flag of stop_signal.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "agent/agent_error.h"
#include "agent/frame_server.h"
#include "agent/message_sink.h"
#include "agent/spool_drain.h"
#include "home/home.h"
#include "os/socket_address.h"

namespace kiv {

struct ListenOptions {
  SocketAddress address = loopback_any_port();
  ServerLimits limits;
  // How often the perch is looked at for .has-messages and poison.
  std::chrono::milliseconds perch_poll{250};
  // The process whose life stands for the agent's besides the listener's
  // own: a wrapper beside an agent session names its session. Without one
  // the record names no parent, so a listener that died is offline at once
  // rather than for as long as the shell that started it lives.
  std::optional<std::uint32_t> parent_pid;
  // How long a stop may take before the listener is ended without waiting
  // for its output (stop_watchdog.h): above the closing bounds of `limits`.
  std::chrono::milliseconds stuck_stop_grace{5'000};
  // Delivered rows older than this are deleted when the spool is drained.
  int keep_days = kDefaultKeepDays;

  static SocketAddress loopback_any_port();
};

// Runs the agent until it stops; success is a clean stop on request. The
// handlers of stop_signal.h must be installed by the caller. A fatal stop
// (base::Panic) on any of its threads ends it with the clean-up of a stop
// (ready removed, registry row taken back) and is then thrown on to the
// caller. Memory running out on the network thread ends it the same way,
// as a network failure.
std::expected<void, AgentError> run_listener(const Home& home, std::string_view id,
                                             const ListenOptions& options, MessageSink& sink);

}  // namespace kiv
