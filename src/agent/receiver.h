// The receiving half of an agent, shared by `murl listen` and the tool
// server of `murl mcp`: from start() until stop(), the agent is on the map.
//
// start(), in order:
//   0. refuses an id that is not UTF-8 before it writes anything;
//   1. refuses when the id already has a live listener (its registry row
//      names a live listener whose address answers), or when another agent
//      that is up holds the perch (ready, and a live pid in info.json; for
//      a listener of this project, its .listen-lock held, see
//      recorded_listener.h), or when its lock stays held for 200 ms;
//   2. takes the perch: creates it, opens it (refusing a link) and holds it
//      open and locked for its whole life, removes a stale poison and
//      writes info.json atomically;
//   3. opens its journal (the perch's spool, frame_journal.h), binds its
//      TCP listener, serves frames into the journal on a thread of its own
//      and writes its registry row (serving first, so that the first sender
//      that finds the row finds someone accepting).
// `ready` is the owner's to write once it is ready to read (mark_ready()).
//
// stop(): off the map first (ready removed, the registry row deleted if it
// is still its own), so that new senders queue instead; then the
// connections under way and the backlog are read into the journal
// (briefly) and the network thread is joined. The destructor stops.
//
// Thread safety: start and stop from one thread; leave_map() from any.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "agent/agent_error.h"
#include "agent/frame_journal.h"
#include "agent/frame_server.h"
#include "agent/message_sink.h"
#include "home/home.h"
#include "home/listener_info.h"
#include "os/dir_handle.h"
#include "os/file_lock.h"
#include "os/socket_address.h"
#include "storage/sqlite_db.h"

namespace kiv {

struct ReceiverOptions {
  SocketAddress address = loopback_any_port();
  ServerLimits limits;
  // What the record says of the agent (listener_info.h).
  std::string mode = "listen";
  PerchState state = PerchState::Listener;
  // The process whose life stands for the agent's besides the receiver's
  // own (a wrapper beside an agent session names its session); none by
  // default, so that a receiver that died is offline at once.
  std::optional<std::uint32_t> parent_pid{};
  std::optional<std::uint32_t> assistant_pid{};

  static SocketAddress loopback_any_port();
};

class Receiver {
 public:
  // `committed` is called on the network thread after each commit that
  // wrote rows, so a reader can look at once. Notices go to `sink`.
  static std::expected<std::unique_ptr<Receiver>, AgentError> start(
      const Home& home, std::string_view id, const ReceiverOptions& options, MessageSink& sink,
      std::function<void()> committed);

  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  const Perch& perch() const { return perch_; }
  // The perch as it was opened: everything written there goes through it.
  const DirHandle& dir() const { return dir_; }
  const std::string& address() const { return address_; }

  // Writes `ready`; false when it cannot (a directory, a pipe or an
  // unwritable perch stands there).
  bool mark_ready() const;
  // True once a stop request (a poison file, not a directory) stands in the
  // perch; the request is taken away.
  bool take_poison() const;
  // True once serving frames ended by itself (a network failure or memory
  // running out, said on the sink).
  bool network_failed() const { return network_failed_; }

  // Off the map: ready removed, the registry row deleted if still its own.
  // Repeatable, and safe while another thread is blocked elsewhere (a stop
  // watchdog).
  void leave_map() const;

  // Leaves the map, then ends serving. Repeatable. A fatal stop that ended
  // the network thread is thrown on here, once, after the clean-up.
  void stop();

 private:
  Receiver(Perch perch, DirHandle dir, FileLock lock, std::string id, std::string started,
           MessageSink& sink, std::function<void()> committed);

  std::expected<void, AgentError> serve(const ReceiverOptions& options);

  Perch perch_;
  DirHandle dir_;
  FileLock lock_;
  std::string id_;
  std::string started_;
  std::string address_;
  MessageSink& sink_;
  FrameJournalFile journal_;
  bool registered_ = false;
  // Held open, unused, while the receiver is on the map. SQLite has the
  // last connection to a file that closes checkpoint it and delete its log
  // and shared memory; without this one, nearly every sender's lookup
  // would be that last one and the next would build them again (create,
  // size, write, map). Touched only by start and stop.
  std::optional<SqliteDb> registry_kept_;
  std::atomic<bool> network_failed_{false};
  std::exception_ptr network_stop_;
  std::jthread network_;
};

}  // namespace kiv
