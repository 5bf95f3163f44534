#include "agent/receiver.h"

#include <new>
#include <span>
#include <thread>
#include <utility>

#include "agent/notice_limiter.h"
#include "agent/perch_access.h"
#include "base/utf8.h"
#include "base/visible_text.h"
#include "home/info_record.h"
#include "home/recorded_listener.h"
#include "os/file_io.h"
#include "os/path_text.h"
#include "os/process.h"
#include "os/tcp.h"
#include "storage/registry.h"
#include "wire/ack_frame.h"
#include "wire/delivery.h"

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;

// How long a lock held by someone's look is waited for.
constexpr std::chrono::milliseconds kLockPatience{200};
constexpr std::chrono::milliseconds kLockRetry{10};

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

// The perch as the receiver holds it for its whole life: open, so that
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

// Under the perch's lock: no other listener is writing the same files.
std::expected<void, AgentError> write_record(const Perch& perch, const DirHandle& dir,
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

}  // namespace

SocketAddress ReceiverOptions::loopback_any_port() {
  return *parse_socket_address("127.0.0.1:0");
}

Receiver::Receiver(Perch perch, DirHandle dir, FileLock lock, std::string id, std::string started,
                   MessageSink& sink, std::function<void()> committed)
    : perch_(perch),
      dir_(std::move(dir)),
      lock_(std::move(lock)),
      id_(std::move(id)),
      started_(std::move(started)),
      sink_(sink),
      journal_(std::move(perch), std::move(committed)) {}

std::expected<std::unique_ptr<Receiver>, AgentError> Receiver::start(
    const Home& home, std::string_view id, const ReceiverOptions& options, MessageSink& sink,
    std::function<void()> committed) {
  // The id is written as text into the record and the registry; one that
  // is not text is refused before the lock or anything else is left behind.
  if (!is_valid_utf8(id))
    return std::unexpected(
        AgentError{AgentError::Kind::PerchUnusable, "agent id is not valid UTF-8"});
  const auto perch = home.perch(id);
  if (!perch)
    return std::unexpected(AgentError{AgentError::Kind::PerchUnusable, perch.error().message()});
  if (auto refused = refuse_second_listener(perch->murlery(), *perch, id))
    return std::unexpected(*refused);
  auto held = lock_perch(*perch, id);
  if (!held)
    return std::unexpected(held.error());

  ListenerInfo info{std::string(id),      rfc3339_utc(std::chrono::system_clock::now()),
                    current_process_id(), new_session_id(),
                    options.parent_pid,   current_directory_text(),
                    kAckVersion,          options.limits.max_bytes};
  info.mode = options.mode;
  info.state = options.state;
  info.assistant_pid = options.assistant_pid;
  if (auto written = write_record(*perch, held->dir, info); !written)
    return std::unexpected(written.error());

  std::unique_ptr<Receiver> receiver(
      new Receiver(*perch, std::move(held->dir), std::move(held->lock), std::string(id),
                   std::move(info.started), sink, std::move(committed)));
  if (auto served = receiver->serve(options); !served)
    return std::unexpected(served.error());
  return receiver;
}

std::expected<void, AgentError> Receiver::serve(const ReceiverOptions& options) {
  auto socket = ServerSocket::listen(options.address);
  auto bound = socket ? socket->local_address() : std::unexpected(socket.error());
  if (!bound) {
    return std::unexpected(AgentError{AgentError::Kind::Network,
                                      "cannot listen at " + format_socket_address(options.address) +
                                          ": " + bound.error().message()});
  }
  address_ = format_socket_address(*bound);

  // Every frame goes to the journal before its sender hears anything; a
  // journal that cannot even be opened would make every answer "busy".
  if (auto opened = journal_.open(); !opened) {
    return std::unexpected(AgentError{
        AgentError::Kind::PerchUnusable,
        "cannot open the spool of " + visible_text(id_) + ": " + opened.error().to_string()});
  }

  // A fatal stop escaping the thread would end the process past every
  // clean-up: it is carried over to stop(), which cleans up first.
  network_ = std::jthread([this, limits = options.limits,
                           listener = std::move(*socket)](std::stop_token token) mutable {
    NoticeLimiter journal_notices(sink_, "about the spool", 1, std::chrono::seconds(5));
    const FrameJournal commit = [&](std::span<const IncomingFrame> frames) {
      auto committed = journal_.commit(frames);
      if (!committed)
        journal_notices.note("cannot write to the spool: " + committed.error().to_string());
      return committed.has_value();
    };
    try {
      auto served = serve_frames(
          std::move(listener), limits, sink_, [&token] { return token.stop_requested(); }, id_,
          commit);
      if (!served) {
        sink_.note("waiting for connections failed: " + served.error().message());
        network_failed_ = true;
      }
    } catch (const std::bad_alloc&) {
      // Frames under way are bounded (frame_server.h), so this is the
      // process's limit, not one sender's doing: stop as after any network
      // failure; what was answered is in the journal.
      sink_.note("out of memory while receiving; stopping");
      network_failed_ = true;
    } catch (...) {
      network_stop_ = std::current_exception();
      network_failed_ = true;
    }
    journal_notices.flush();
  });

  // Opened before the row is written, so that even the registering
  // connection is not the last to close. Only a help to senders: a
  // registry that will not open now is one that every sender opens on its
  // own.
  if (auto kept = open_registry(perch_.murlery()))
    registry_kept_.emplace(std::move(*kept));
  const AgentRow row{id_, address_, current_process_id(), started_};
  if (auto registered = registry_register(perch_.murlery(), row); !registered) {
    return std::unexpected(AgentError{
        AgentError::Kind::Network, "cannot write the registry row of " + visible_text(id_) + ": " +
                                       registered.error().to_string()});
  }
  registered_ = true;
  return {};
}

Receiver::~Receiver() {
  try {
    stop();
  } catch (...) {
    // Thrown on by an owner that stops explicitly; a receiver dropped on
    // another way out has nothing more to say about it.
  }
}

bool Receiver::mark_ready() const {
  return dir_.write_empty_marker(perch_.ready_file().filename()).has_value();
}

// Only a file is a stop request: a directory by that name (which no stop
// writes) would otherwise end every listener of the perch at once.
bool Receiver::take_poison() const {
  if (!dir_.has_file(perch_.poison_file().filename()))
    return false;
  dir_.remove_file(perch_.poison_file().filename());
  return true;
}

void Receiver::leave_map() const {
  dir_.remove_file(perch_.ready_file().filename());
  if (!registered_)
    return;
  const AgentRow row{id_, address_, current_process_id(), started_};
  if (auto removed = registry_unregister(perch_.murlery(), row); !removed)
    sink_.note("cannot remove the registry row of " + visible_text(id_) + ": " +
               removed.error().to_string());
}

void Receiver::stop() {
  if (!network_.joinable())
    return;
  leave_map();
  network_.request_stop();
  network_.join();
  registry_kept_.reset();
  if (auto stopped = std::exchange(network_stop_, nullptr))
    std::rethrow_exception(stopped);
}

}  // namespace kiv
