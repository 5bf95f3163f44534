#include "agent/listener.h"

#include <atomic>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "agent/doorbell.h"
#include "agent/receiver.h"
#include "agent/spool_drain.h"
#include "agent/stop_watchdog.h"
#include "base/visible_text.h"
#include "os/path_text.h"
#include "os/stop_signal.h"

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::hours kRetentionInterval{1};

// Watches the perch until a stop: wakes the printer when .has-messages
// appears, stops when poison appears; the stop flag, the output and the
// network side are looked at more often.
void watch_perch(const Receiver& receiver, const ListenOptions& options, MessageSink& sink,
                 const std::atomic<bool>& printer_stopped, Doorbell& printer) {
  const Perch& perch = receiver.perch();
  auto next_look = Clock::now();
  while (!stop_requested() && !sink.failed() && !receiver.network_failed() && !printer_stopped) {
    if (Clock::now() >= next_look) {
      if (receiver.take_poison())
        return;
      if (receiver.dir().has_entry(perch.has_messages_file().filename()))
        printer.ring();
      next_look = Clock::now() + options.perch_poll;
    }
    std::this_thread::sleep_for(kStopFlagPoll);
  }
}

}  // namespace

SocketAddress ListenOptions::loopback_any_port() {
  return ReceiverOptions::loopback_any_port();
}

std::expected<void, AgentError> run_listener(const Home& home, std::string_view id,
                                             const ListenOptions& options, MessageSink& sink) {
  Doorbell printer_bell;
  ReceiverOptions receiving;
  receiving.address = options.address;
  receiving.limits = options.limits;
  receiving.parent_pid = options.parent_pid;
  auto started =
      Receiver::start(home, id, receiving, sink, [&printer_bell] { printer_bell.ring(); });
  if (!started)
    return std::unexpected(started.error());
  Receiver& receiver = **started;
  const Perch& perch = receiver.perch();
  const DirHandle& dir = receiver.dir();

  // From here on a stop must also work while the output is blocked. The
  // main thread takes the poison file away when it sees it first, and it
  // may stop for reasons of its own: once it is on its way out, the
  // printer it joins may be the one that is stuck.
  std::atomic<bool> leaving{false};
  const StopWatchdog watchdog(
      [&] { return leaving || stop_requested() || dir.has_file(perch.poison_file().filename()); },
      [&] { receiver.leave_map(); }, options.stuck_stop_grace);

  // The retention looks at every delivered row: applied at the first drain
  // and then hourly, not at every commit. Only the printing thread drains
  // once the first drain is done.
  auto retention_due = Clock::now();
  // What the last drain left unread, said again only when it changes: the
  // printer drains at every commit.
  std::pair<std::size_t, std::int64_t> left_said{0, 0};
  std::optional<SqliteDb> printer_spool;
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
    drain_options.kept_spool = &printer_spool;
    const auto drained = drain_spool(perch, sink, drain_options);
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
    if (!receiver.mark_ready()) {
      failure = AgentError{AgentError::Kind::PerchUnusable,
                           "cannot write " + path_to_utf8_lossy(perch.ready_file()) +
                               " (a directory, a pipe or an unwritable perch)"};
    } else if (!sink.failed() && !stop_requested()) {
      sink.announce("listening as " + visible_text(id) + " at " + receiver.address());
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
      watch_perch(receiver, options, sink, printer_stopped, printer_bell);
    }
  } catch (...) {
    main_stop = std::current_exception();
  }

  leaving = true;
  // Off the map first, so that new senders queue instead, then the
  // connections under way get their short grace; the printer last.
  std::exception_ptr network_stop;
  try {
    receiver.stop();
  } catch (...) {
    network_stop = std::current_exception();
  }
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
  if (receiver.network_failed())
    return std::unexpected(
        AgentError{AgentError::Kind::Network, "stopped listening after a network failure"});
  return {};
}

}  // namespace kiv
