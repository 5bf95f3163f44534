#include "agent/listener.h"

#include <atomic>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "agent/doorbell.h"
#include "agent/frame_journal.h"
#include "agent/notice_limiter.h"
#include "agent/perch_access.h"
#include "agent/spool_drain.h"
#include "agent/stop_watchdog.h"
#include "base/utf8.h"
#include "base/visible_text.h"
#include "home/info_record.h"
#include "home/listener_info.h"
#include "home/recorded_listener.h"
#include "os/dir_handle.h"
#include "os/file_io.h"
#include "os/file_lock.h"
#include "os/path_text.h"
#include "os/process.h"
#include "os/stop_signal.h"
#include "os/tcp.h"
#include "storage/registry.h"
#include "storage/spool.h"
#include "wire/ack_frame.h"
#include "wire/delivery.h"

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;

// How often the stop flag and the output are looked at between looks at
// the perch.
constexpr std::chrono::milliseconds kStopPoll{50};
// How long a lock held by someone's look is waited for.
constexpr std::chrono::milliseconds kLockPatience{200};
constexpr std::chrono::milliseconds kLockRetry{10};
constexpr std::chrono::hours kRetentionInterval{1};

std::optional<AgentError> refuse_second_listener(const Murlery& murlery, const Perch& perch,
                                                 std::string_view id) {
  const auto entry = registry_lookup(murlery, id);
  if (entry && entry->pid) {
    // Alive by its lock or pid, and an address that answers: a listener at
    // work, not a reused pid.
    const RegisteredAgent agent{std::string(id), entry->address, *entry->pid};
    const auto probe = probe_registered_listener(murlery, agent, kDeliveryConnectTimeout);
    if (probe.alive && probe.answers) {
      return AgentError{AgentError::Kind::LockHeld, visible_text(id) + " is already listening at " +
                                                        visible_text(entry->address) + " (pid " +
                                                        std::to_string(agent.pid) + ")"};
    }
  }
  // Some other agent that is up in this perch (ready, and its own process
  // alive) owns info.json; replacing its record would misdirect stop and
  // list. A listener of this project is up only while it holds its lock.
  if (path_exists(perch.ready_file())) {
    const auto holder = read_pid(perch);
    if (holder && *holder != current_process_id() && recorded_process_alive(perch, *holder)) {
      return AgentError{AgentError::Kind::LockHeld,
                        visible_text(id) + " is in use by another running agent (pid " +
                            std::to_string(*holder) + "); stop it first"};
    }
  }
  return std::nullopt;
}

std::optional<std::string> current_directory_text() {
  std::error_code error;
  const auto cwd = std::filesystem::current_path(error);
  if (error)
    return std::nullopt;
  return path_to_utf8_lossy(cwd);
}

// The perch as the listener holds it for its whole life: open, so that
// everything it writes, removes and locks there goes through the directory
// it opened, even when someone swaps the perch for a link meanwhile; and
// locked.
struct HeldPerch {
  DirHandle dir;
  FileLock lock;
};

std::expected<HeldPerch, AgentError> lock_perch(const Perch& perch, std::string_view id) {
  if (perch_presence(perch) == PerchPresence::Missing) {
    (void)create_private_directories(perch.dir());  // the murlery exists
  }
  // Opened refusing a link: someone may have put one there meanwhile.
  auto dir = DirHandle::open(perch.dir());
  if (!dir)
    return std::unexpected(unusable_perch_error(id, perch));
  // Senders and stop look at the lock with a shared lock of an instant; a
  // refusal that lasts beyond a few of those is another listener.
  const auto lock_name = perch.listen_lock_file().filename();
  const auto patience = Clock::now() + kLockPatience;
  auto lock = FileLock::take_in(*dir, lock_name);
  while (!lock && lock.error() == std::errc::resource_unavailable_try_again &&
         Clock::now() < patience) {
    std::this_thread::sleep_for(kLockRetry);
    lock = FileLock::take_in(*dir, lock_name);
  }
  if (lock)
    return HeldPerch{std::move(*dir), std::move(*lock)};
  if (lock.error() == std::errc::resource_unavailable_try_again) {
    return std::unexpected(AgentError{AgentError::Kind::LockHeld,
                                      visible_text(id) +
                                          " is already listening (another murl listen holds " +
                                          path_to_utf8_lossy(perch.listen_lock_file()) + ")"});
  }
  return std::unexpected(AgentError{AgentError::Kind::PerchUnusable,
                                    "cannot lock " + path_to_utf8_lossy(perch.listen_lock_file()) +
                                        ": " + lock.error().message()});
}

// Under the perch's lock: no other murl listen is writing the same files.
std::expected<void, AgentError> take_perch(const Perch& perch, const DirHandle& dir,
                                           const ListenerInfo& info) {
  // A poison file left from before was meant for an earlier run.
  dir.remove_file(perch.poison_file().filename());
  if (auto written = dir.write_file_atomically(perch.info_file().filename(),
                                               listener_info_json(info), kTemporaryTag);
      !written) {
    return std::unexpected(AgentError{AgentError::Kind::PerchUnusable,
                                      "cannot write " + path_to_utf8_lossy(perch.info_file()) +
                                          ": " + written.error().message()});
  }
  return {};
}

// Only a file is a stop request: a directory by that name (which no stop
// writes) would otherwise end every listener of the perch at once.
bool poisoned(const Perch& perch, const DirHandle& dir) {
  return dir.has_file(perch.poison_file().filename());
}

// Watches the perch until a stop: wakes the printer when .has-messages
// appears, stops when poison appears; the stop flag, the output and the
// network side are looked at more often.
void watch_perch(const Perch& perch, const DirHandle& dir, const ListenOptions& options,
                 MessageSink& sink, const std::atomic<bool>& network_failed,
                 const std::atomic<bool>& printer_stopped, Doorbell& printer) {
  auto next_look = Clock::now();
  while (!stop_requested() && !sink.failed() && !network_failed && !printer_stopped) {
    if (Clock::now() >= next_look) {
      if (poisoned(perch, dir)) {
        dir.remove_file(perch.poison_file().filename());
        return;
      }
      if (dir.has_entry(perch.has_messages_file().filename()))
        printer.ring();
      next_look = Clock::now() + options.perch_poll;
    }
    std::this_thread::sleep_for(kStopPoll);
  }
}

}  // namespace

SocketAddress ListenOptions::loopback_any_port() {
  return *parse_socket_address("127.0.0.1:0");
}

std::expected<void, AgentError> run_listener(const Home& home, std::string_view id,
                                             const ListenOptions& options, MessageSink& sink) {
  // The id is written as text into the record and the registry; one that
  // is not text is refused before the lock or anything else is left behind.
  if (!is_valid_utf8(id))
    return std::unexpected(
        AgentError{AgentError::Kind::PerchUnusable, "agent id is not valid UTF-8"});
  const auto perch = home.perch(id);
  if (!perch)
    return std::unexpected(AgentError{AgentError::Kind::PerchUnusable, perch.error().message()});
  const Murlery murlery = perch->murlery();
  if (auto refused = refuse_second_listener(murlery, *perch, id))
    return std::unexpected(*refused);
  // Held to the end of this function; the process's end releases it too.
  auto held = lock_perch(*perch, id);
  if (!held)
    return std::unexpected(held.error());
  const DirHandle& dir = held->dir;

  const std::string started = rfc3339_utc(std::chrono::system_clock::now());
  const std::uint32_t pid = current_process_id();
  const ListenerInfo info{std::string(id),
                          started,
                          pid,
                          new_session_id(),
                          options.parent_pid,
                          current_directory_text(),
                          kAckVersion,
                          options.limits.max_bytes};
  if (auto taken = take_perch(*perch, dir, info); !taken)
    return taken;

  auto socket = ServerSocket::listen(options.address);
  auto bound = socket ? socket->local_address() : std::unexpected(socket.error());
  if (!bound) {
    return std::unexpected(AgentError{AgentError::Kind::Network,
                                      "cannot listen at " + format_socket_address(options.address) +
                                          ": " + bound.error().message()});
  }
  const std::string address = format_socket_address(*bound);

  // Every frame goes to the journal before its sender hears anything; a
  // journal that cannot even be opened would make every answer "busy".
  Doorbell printer_bell;
  FrameJournalFile journal(*perch, [&printer_bell] { printer_bell.ring(); });
  if (auto opened = journal.open(); !opened) {
    return std::unexpected(AgentError{
        AgentError::Kind::PerchUnusable,
        "cannot open the spool of " + visible_text(id) + ": " + opened.error().to_string()});
  }

  // Serving starts before the row is written, so the first sender that
  // finds the row finds someone accepting. The jthread asks the server to
  // close and joins it on every way out of this function.
  std::atomic<bool> network_failed{false};
  // A fatal stop escaping a thread would end the process past every
  // clean-up below; it is carried over to this thread, which cleans up and
  // then lets it go on to whoever runs the listener. Read after the join.
  std::exception_ptr network_stop;
  std::jthread network([&, listener = std::move(*socket)](std::stop_token token) mutable {
    NoticeLimiter journal_notices(sink, "about the spool", 1, std::chrono::seconds(5));
    const FrameJournal commit = [&](std::span<const IncomingFrame> frames) {
      auto committed = journal.commit(frames);
      if (!committed)
        journal_notices.note("cannot write to the spool: " + committed.error().to_string());
      return committed.has_value();
    };
    try {
      auto served = serve_frames(
          std::move(listener), options.limits, sink, [&token] { return token.stop_requested(); },
          id, commit);
      if (!served) {
        sink.note("waiting for connections failed: " + served.error().message());
        network_failed = true;
      }
    } catch (const std::bad_alloc&) {
      // Frames under way are bounded (frame_server.h), so this is the
      // process's limit, not one sender's doing: stop as after any network
      // failure; what was answered is in the journal.
      sink.note("out of memory while receiving; stopping");
      network_failed = true;
    } catch (...) {
      network_stop = std::current_exception();
      network_failed = true;
    }
    journal_notices.flush();
  });

  const AgentRow row{id, address, pid, started};
  if (auto registered = registry_register(murlery, row); !registered) {
    return std::unexpected(AgentError{
        AgentError::Kind::Network, "cannot write the registry row of " + visible_text(id) + ": " +
                                       registered.error().to_string()});
  }

  // From here on a stop must also work while the output is blocked.
  const StopWatchdog watchdog([&] { return stop_requested() || poisoned(*perch, dir); },
                              [&] {
                                dir.remove_file(perch->ready_file().filename());
                                (void)registry_unregister(murlery, row);
                              },
                              options.stuck_stop_grace);

  // The retention looks at every delivered row: applied at the first drain
  // and then hourly, not at every commit. Only the printing thread drains
  // once the first drain is done.
  auto retention_due = Clock::now();
  // What the last drain left unread, said again only when it changes: the
  // printer drains at every commit.
  std::pair<std::size_t, std::int64_t> left_said{0, 0};
  const auto drain = [&](const std::function<bool()>& stop) {
    const bool apply_retention = Clock::now() >= retention_due;
    if (apply_retention)
      retention_due = Clock::now() + kRetentionInterval;
    DrainOptions drain_options{DrainMode::Consume,
                               options.limits.max_bytes,
                               options.keep_days,
                               apply_retention,
                               false,
                               stop};
    drain_options.held = &dir;
    const auto drained = drain_spool(*perch, sink, drain_options);
    if (drained.error) {
      sink.note("cannot drain the spool of " + visible_text(id) + ": " +
                drained.error->to_string());
      return;
    }
    const std::pair left{drained.left_unread, drained.largest_left};
    if (left != left_said && left.first > 0)
      sink.note(left_unread_notice(left.first, left.second));
    left_said = left;
  };
  std::optional<AgentError> failure;
  std::exception_ptr main_stop;
  std::exception_ptr printer_stop;
  std::atomic<bool> printer_stopped{false};
  // Started only once the first drain is done; joined on every way out.
  std::jthread printer;
  try {
    drain(stop_requested);
    if (!dir.write_empty_marker(perch->ready_file().filename())) {
      failure = AgentError{AgentError::Kind::PerchUnusable,
                           "cannot write " + path_to_utf8_lossy(perch->ready_file()) +
                               " (a directory, a pipe or an unwritable perch)"};
    } else if (!sink.failed() && !stop_requested()) {
      sink.announce("listening as " + visible_text(id) + " at " + address);
      printer = std::jthread([&](std::stop_token token) {
        const auto stopping = [&token] { return token.stop_requested() || stop_requested(); };
        try {
          while (!stopping() && !sink.failed()) {
            if (printer_bell.wait_for(options.perch_poll))
              drain(stopping);
          }
        } catch (...) {
          printer_stop = std::current_exception();
          printer_stopped = true;
        }
      });
      watch_perch(*perch, dir, options, sink, network_failed, printer_stopped, printer_bell);
    }
  } catch (...) {
    main_stop = std::current_exception();
  }

  // Off the map first, so that new senders queue instead, then the
  // connections under way get their short grace.
  dir.remove_file(perch->ready_file().filename());
  if (auto removed = registry_unregister(murlery, row); !removed)
    sink.note("cannot remove the registry row of " + visible_text(id) + ": " +
              removed.error().to_string());
  network.request_stop();
  network.join();
  if (printer.joinable()) {
    printer.request_stop();
    printer_bell.ring();
    printer.join();
  }

  if (main_stop)
    std::rethrow_exception(main_stop);
  if (network_stop)
    std::rethrow_exception(network_stop);
  if (printer_stop)
    std::rethrow_exception(printer_stop);
  if (failure)
    return std::unexpected(*failure);
  if (sink.failed())
    return std::unexpected(
        AgentError{AgentError::Kind::Output, "standard output failed; stopped listening"});
  if (network_failed)
    return std::unexpected(
        AgentError{AgentError::Kind::Network, "stopped listening after a network failure"});
  return {};
}

}  // namespace kiv
