#include "agent/frame_server.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/notice_limiter.h"
#include "base/utf8.h"
#include "wire/ack_frame.h"
#include "wire/frame.h"

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kTick{100};
// A busy sender gets this much read per round, so one fast frame does not
// starve the others of the loop's attention.
constexpr std::size_t kReadsPerRound = 4;
constexpr std::size_t kLengthBytes = 4;
// A connection is idle, and may make room for a new one, once it has had
// this long to send its first byte: one accepted in the same breath as the
// new one has had no chance yet.
constexpr milliseconds kIdleBeforeEviction{100};
constexpr std::size_t kSmallFrame = 64 * 1024;
// Room for an acknowledged frame's header beside a body of the limit: the
// header line and the sender's reply-to line.
constexpr std::uint32_t kAckHeaderRoom = 64 * 1024;

struct Connection {
  ServerSocket socket;
  std::string peer;
  Clock::time_point accepted;
  Clock::time_point deadline;
  FrameReader reader;
  std::size_t reserved = 0;     // of the byte budget, once the length is known
  bool waiting_budget = false;  // its length is known and its payload waits unread
  bool readable = false;        // in this round's wait
  bool done = false;
};

// A whole frame waiting for its commit: its payload, where its parts lie,
// and the connection to answer (none for a plain frame).
struct PendingFrame {
  std::string payload;
  IncomingFrame parts;
  std::optional<ServerSocket> answer_to;
  std::size_t reserved = 0;
};

class Server {
 public:
  Server(ServerSocket listener, const ServerLimits& limits, MessageSink& sink,
         std::string_view own_id, const FrameJournal& journal)
      : listener_(std::move(listener)),
        limits_(limits),
        budget_left_(std::max<std::size_t>(limits.partial_budget,
                                           std::size_t{limits.max_bytes} + kAckHeaderRoom)),
        sink_(sink),
        notices_(sink, "about dropped input"),
        own_id_(own_id),
        journal_(journal) {}

  std::expected<void, std::error_code> run(const std::function<bool()>& closing) {
    std::optional<Clock::time_point> stop_accepting;
    std::optional<Clock::time_point> give_up;
    for (;;) {
      const auto now = Clock::now();
      if (!stop_accepting && closing()) {
        stop_accepting = now + limits_.closing_grace;
        give_up = *stop_accepting + limits_.closing_limit;
      }
      // After the grace, what already waits in the backlog is still taken
      // (those senders were told nothing else); the listener closes once
      // the backlog is empty.
      if (stop_accepting && now >= *stop_accepting && listener_ && !backlog_left(now))
        listener_.reset();
      if (stop_accepting &&
          ((!listener_ && connections_.empty() && held_.empty()) || now >= *give_up)) {
        break;
      }
      if (auto waited = wait(now); !waited)
        return waited;
    }
    finish();
    return {};
  }

 private:
  // Takes what waits in the backlog now; false when nothing was there.
  bool backlog_left(Clock::time_point now) {
    const std::size_t before = accepted_count_;
    const bool full =
        connections_.size() >= limits_.max_connections && oldest_idle() == connections_.end();
    if (full)
      return true;  // unknown until a connection finishes; kept open meanwhile
    accept_waiting(now);
    if (accept_failed_)
      return false;
    return accepted_count_ != before;
  }

  std::expected<void, std::error_code> wait(Clock::time_point now) {
    resume_waiting(now);
    const bool accepting =
        listener_ && now >= accept_paused_until_ &&
        (connections_.size() < limits_.max_connections || oldest_idle() != connections_.end());
    entries_.clear();
    polled_.clear();
    if (accepting)
      entries_.push_back({listener_->handle()});
    auto timeout = held_.empty() ? kTick : std::min(kTick, milliseconds(20));
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      auto& c = connections_[i];
      c.readable = false;
      if (c.waiting_budget)
        continue;
      entries_.push_back({c.socket.handle()});
      polled_.push_back(i);
      timeout = std::min(timeout, std::chrono::ceil<milliseconds>(c.deadline - now));
    }
    timeout = std::max(timeout, milliseconds(0));
    if (auto waited = wait_readable(entries_, timeout); !waited)
      return waited;
    // Every time below is taken after the wait: a listener that was paused
    // (stopped, swapped out) judges nobody by the time it was away.
    const auto after = Clock::now();

    // Read the connections that were there before accepting new ones: the
    // indexes of entries_ follow connections_ as it was.
    const std::size_t first = accepting ? 1 : 0;
    for (std::size_t i = first; i < entries_.size(); ++i) {
      if (entries_[i].readable) {
        auto& c = connections_[polled_[i - first]];
        c.readable = true;
        read(c, after);
      }
    }
    if (accepting && entries_[0].readable) {
      const std::size_t known = connections_.size();
      accept_waiting(after);
      // A sender writes its frame as soon as it is connected: it is
      // usually here already, and a poll round less is a round trip less
      // for a sender waiting for its answer.
      for (std::size_t i = known; i < connections_.size(); ++i)
        read(connections_[i], after);
    }
    commit();
    expire(after);
    std::erase_if(connections_, [](const Connection& c) { return c.done; });
    return {};
  }

  std::vector<Connection>::iterator oldest_idle() {
    const auto now = Clock::now();
    return std::ranges::find_if(connections_, [now](const Connection& c) {
      return !c.done && c.reader.received() == 0 && now - c.accepted >= kIdleBeforeEviction;
    });
  }

  void accept_waiting(Clock::time_point now) {
    accept_failed_ = false;
    for (;;) {
      if (connections_.size() >= limits_.max_connections) {
        // Connections are kept in the order of their accept, so the first
        // idle one has waited longest.
        const auto idle = oldest_idle();
        if (idle == connections_.end())
          return;
        notices_.note("closed an idle connection from " + idle->peer + " to make room");
        connections_.erase(idle);
      }
      auto accepted = listener_->accept();
      if (!accepted) {
        // Out of descriptors, say: try again a little later rather than
        // spinning on a listener that stays readable.
        notices_.note("cannot accept a connection: " + accepted.error().message());
        accept_paused_until_ = now + kTick;
        accept_failed_ = true;
        return;
      }
      if (!*accepted)
        return;
      ++accepted_count_;
      connections_.push_back({std::move((*accepted)->socket),
                              format_socket_address((*accepted)->peer), now,
                              now + std::min(limits_.first_bytes, limits_.frame_deadline),
                              FrameReader(frame_limit())});
    }
  }

  void read(Connection& c, Clock::time_point now) {
    for (std::size_t round = 0; round < kReadsPerRound && !c.done && !c.waiting_budget; ++round) {
      // The length alone first: whether the payload may be read at all
      // depends on it.
      std::span<char> into(buffer_);
      if (c.reader.state() == FrameReader::State::Length)
        into = into.first(kLengthBytes - c.reader.received());
      auto received = c.socket.receive(into);
      if (!received) {
        if (received.error() == std::errc::resource_unavailable_try_again)
          return;
        if (c.reader.received() == 0) {
          c.done = true;  // a probe that reset rather than closed
          return;
        }
        drop(c, "connection failed (" + received.error().message() + ") after " +
                    std::to_string(c.reader.received()) + " bytes");
        return;
      }
      if (*received == 0) {
        if (c.reader.received() == 0) {
          c.done = true;  // a probe; nothing was sent
        } else {
          drop(c, "truncated frame: the connection closed after " + progress(c));
        }
        return;
      }
      const bool had_bytes = c.reader.received() != 0;
      c.reader.feed(std::string_view(into.data(), *received));
      if (!had_bytes)
        c.deadline = c.accepted + limits_.frame_deadline;
      switch (c.reader.state()) {
        case FrameReader::State::TooLong:
          if (starts_acknowledged(c))
            answer(c.socket, AckAnswer::TooLarge);
          drop(c, above_limit(c));
          return;
        case FrameReader::State::Payload:
          if (!within_limit(c)) {
            drop(c, above_limit(c));
            return;
          }
          if (c.reserved == 0 && !reserve(c, now))
            return;
          break;
        case FrameReader::State::Complete:
          // One frame per connection: whatever follows it is not read.
          if (!within_limit(c))
            drop(c, above_limit(c));
          else
            take_whole(c);
          return;
        case FrameReader::State::Length:
          break;
      }
    }
  }

  // --max-bytes is the limit of a message's body. A plain payload is the
  // body and at most a reply-to line, so its length is judged against it,
  // as it always was; an acknowledged one carries a header besides, for
  // which the reader makes room, and its body is judged once it is whole.
  std::uint32_t frame_limit() const {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{limits_.max_bytes} + kAckHeaderRoom,
                                std::numeric_limits<std::uint32_t>::max()));
  }

  // False once the frame's first bytes show that it is a plain one above
  // the limit; while they could still begin an acknowledged header, true.
  bool within_limit(const Connection& c) const {
    if (c.reader.declared_length() <= limits_.max_bytes)
      return true;
    const std::string& head = c.reader.payload();
    const std::size_t seen = std::min(head.size(), kAckPrefix.size());
    return std::string_view(head).substr(0, seen) == kAckPrefix.substr(0, seen);
  }

  std::string above_limit(const Connection& c) const {
    return "frame of " + std::to_string(c.reader.declared_length()) +
           " bytes is above the limit of " + std::to_string(limits_.max_bytes);
  }

  // Whether the payload that follows starts as an acknowledged one (its
  // sender writes length and header at once, so they have come together).
  // Only such a sender reads an answer; a plain one gets none, as ever.
  bool starts_acknowledged(const Connection& c) {
    std::array<char, kAckPrefix.size()> head{};
    const auto received = c.socket.receive(head);
    return received && *received > 0 &&
           kAckPrefix.starts_with(std::string_view(head.data(), *received));
  }

  bool reserve(Connection& c, Clock::time_point now) {
    const std::size_t length = c.reader.declared_length();
    // A small frame never waits: a few large ones that trickle must not
    // hold up every short message, and all the small ones together stay
    // within max_connections times this.
    if (length <= kSmallFrame)
      return true;
    if (length > budget_left_) {
      c.waiting_budget = true;
      return false;
    }
    budget_left_ -= length;
    c.reserved = length;
    if (c.waiting_budget) {
      c.waiting_budget = false;
      // The wait was this side's; the sender gets its time again.
      c.deadline = std::max(c.deadline, now + limits_.frame_deadline);
    }
    return true;
  }

  // In the order they came, so a large frame is not passed over for ever.
  void resume_waiting(Clock::time_point now) {
    for (auto& c : connections_) {
      if (c.waiting_budget && !reserve(c, now))
        return;
    }
  }

  void take_whole(Connection& c) {
    c.done = true;
    auto frame = std::make_unique<PendingFrame>();
    frame->payload = c.reader.take_payload();
    frame->reserved = std::exchange(c.reserved, 0);  // the pending frame holds it now
    const std::string_view payload = frame->payload;
    const auto refuse = [&](const std::string& why) {
      release(frame->reserved);
      drop(c, why);
    };
    if (payload.empty())
      return refuse("empty frame (no payload)");
    if (!is_valid_utf8(payload))
      return refuse("payload of " + std::to_string(payload.size()) + " bytes is not UTF-8");
    const auto ack = parse_ack_payload(payload);
    if (ack) {
      if (ack->target != own_id_) {
        release(frame->reserved);
        answer(c.socket, AckAnswer::NotMine);
        return;
      }
      if (ack->body.size() > limits_.max_bytes || ack->from.size() > limits_.max_bytes) {
        answer(c.socket, AckAnswer::TooLarge);
        return refuse("message of " + std::to_string(ack->body.size()) +
                      " bytes is above the limit of " + std::to_string(limits_.max_bytes));
      }
      frame->parts = {ack->from, ack->body, ack->message_id};
      frame->answer_to = std::move(c.socket);
    } else if (ack.error() == AckParseError::NotAcknowledged) {
      const auto parts = split_payload(payload);
      frame->parts = {parts.from, parts.body, {}};
    } else {
      // No answer: its sender takes that as not delivered and queues it.
      return refuse(ack.error() == AckParseError::UnsupportedVersion
                        ? "acknowledged frame of a version this agent does not speak"
                        : "acknowledged frame whose header is out of form");
    }
    held_.push_back(std::move(frame));
  }

  void commit() {
    if (held_.empty())
      return;
    std::vector<IncomingFrame> frames;
    frames.reserve(held_.size());
    for (const auto& f : held_)
      frames.push_back(f->parts);
    const bool committed = journal_(frames);
    for (auto& f : held_) {
      if (f->answer_to)
        answer(*f->answer_to, committed ? AckAnswer::Accepted : AckAnswer::Busy);
    }
    std::erase_if(held_, [&](const std::unique_ptr<PendingFrame>& f) {
      // A plain frame's sender is gone: it is kept for the next commit.
      const bool finished = committed || f->answer_to.has_value();
      if (finished)
        release(f->reserved);
      return finished;
    });
  }

  void finish() {
    commit();
    if (!held_.empty()) {
      sink_.note("lost " + std::to_string(held_.size()) +
                 (held_.size() == 1 ? " message" : " messages") +
                 " that could not be written to the spool");
      for (const auto& f : held_)
        release(f->reserved);
      held_.clear();
    }
    notices_.flush();
  }

  static void answer(const ServerSocket& socket, AckAnswer answer) {
    // One byte into a connection that has sent all it will: there is room.
    // A sender that has gone away meanwhile queues the message itself.
    const char byte = static_cast<char>(answer);
    (void)socket.send_some(std::string_view(&byte, 1));
  }

  void release(std::size_t reserved) { budget_left_ += reserved; }

  void expire(Clock::time_point now) {
    for (auto& c : connections_) {
      if (c.done || c.waiting_budget || c.readable || now < c.deadline)
        continue;
      if (c.reader.received() == 0) {
        c.done = true;
        notices_.note(
            "closed a connection from " + c.peer + " that sent nothing within " +
            std::to_string(std::min(limits_.first_bytes, limits_.frame_deadline).count()) + " ms");
      } else {
        drop(c, "frame not whole within " + std::to_string(limits_.frame_deadline.count()) +
                    " ms: " + progress(c));
      }
    }
  }

  static std::string progress(const Connection& c) {
    const auto& r = c.reader;
    if (r.state() == FrameReader::State::Length)
      return std::to_string(r.received()) + " of the 4 length bytes";
    return std::to_string(r.payload().size()) + " of " + std::to_string(r.declared_length()) +
           " payload bytes";
  }

  void drop(Connection& c, const std::string& why) {
    c.done = true;
    release(c.reserved);
    c.reserved = 0;
    notices_.note("dropped a frame from " + c.peer + ": " + why);
  }

  std::optional<ServerSocket> listener_;
  ServerLimits limits_;
  std::size_t budget_left_;
  MessageSink& sink_;
  NoticeLimiter notices_;
  std::string own_id_;
  const FrameJournal& journal_;
  std::vector<Connection> connections_;
  // Owned one by one: the parts are views into each payload.
  std::vector<std::unique_ptr<PendingFrame>> held_;
  std::vector<PollEntry> entries_;
  std::vector<std::size_t> polled_;
  std::array<char, 64 * 1024> buffer_{};
  Clock::time_point accept_paused_until_{};
  std::size_t accepted_count_ = 0;
  bool accept_failed_ = false;
};

}  // namespace

std::expected<void, std::error_code> serve_frames(ServerSocket listener, const ServerLimits& limits,
                                                  MessageSink& sink,
                                                  const std::function<bool()>& closing,
                                                  std::string_view own_id,
                                                  const FrameJournal& journal) {
  // The server keeps a 64 KiB read buffer; it lives on the heap, not on the
  // stack of the thread that serves.
  auto server = std::make_unique<Server>(std::move(listener), limits, sink, own_id, journal);
  return server->run(closing);
}

}  // namespace kiv
