#include "agent/frame_server.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "home/clock.h"
#include "wire/frame.h"

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kTick{100};
// A busy sender gets this much read per round, so one fast frame does not
// starve the others of the loop's attention.
constexpr std::size_t kReadsPerRound = 4;

struct Connection {
  ServerSocket socket;
  std::string peer;
  Clock::time_point deadline;
  FrameReader reader;
  bool done = false;
};

class Server {
 public:
  Server(ServerSocket listener, const ServerLimits& limits, MessageSink& sink,
         const UndeliveredMessage& undelivered)
      : listener_(std::move(listener)), limits_(limits), sink_(sink), undelivered_(undelivered) {}

  std::expected<void, std::error_code> run(const std::function<bool()>& closing) {
    std::optional<Clock::time_point> stop_accepting;
    std::optional<Clock::time_point> give_up;
    while (!sink_.failed()) {
      const auto now = Clock::now();
      if (!stop_accepting && closing()) {
        stop_accepting = now + limits_.closing_grace;
        give_up = *stop_accepting + limits_.closing_limit;
      }
      if (stop_accepting && now >= *stop_accepting) {
        listener_.reset();
        if (connections_.empty() || now >= *give_up)
          return {};
      }
      if (auto waited = wait(now); !waited)
        return waited;
      expire(Clock::now());
      std::erase_if(connections_, [](const Connection& c) { return c.done; });
    }
    return {};
  }

 private:
  std::expected<void, std::error_code> wait(Clock::time_point now) {
    const bool accepting =
        listener_ && connections_.size() < limits_.max_connections && now >= accept_paused_until_;
    entries_.clear();
    if (accepting)
      entries_.push_back({listener_->handle()});
    for (const auto& c : connections_)
      entries_.push_back({c.socket.handle()});
    auto timeout = kTick;
    for (const auto& c : connections_) {
      timeout = std::min(timeout, std::chrono::ceil<milliseconds>(c.deadline - now));
    }
    timeout = std::max(timeout, milliseconds(0));
    if (auto waited = wait_readable(entries_, timeout); !waited)
      return waited;

    // Read the connections that were there before accepting new ones: the
    // indexes of entries_ follow connections_ as it was.
    const std::size_t first = accepting ? 1 : 0;
    for (std::size_t i = first; i < entries_.size(); ++i) {
      if (entries_[i].readable)
        read(connections_[i - first]);
    }
    if (accepting && entries_[0].readable)
      accept_waiting(now);
    return {};
  }

  void accept_waiting(Clock::time_point now) {
    while (connections_.size() < limits_.max_connections) {
      auto accepted = listener_->accept();
      if (!accepted) {
        // Out of descriptors, say: try again a little later rather than
        // spinning on a listener that stays readable.
        sink_.note("cannot accept a connection: " + accepted.error().message());
        accept_paused_until_ = now + kTick;
        return;
      }
      if (!*accepted)
        return;
      connections_.push_back({std::move((*accepted)->socket),
                              format_socket_address((*accepted)->peer),
                              now + limits_.frame_deadline, FrameReader(limits_.max_bytes)});
    }
  }

  void read(Connection& c) {
    for (std::size_t round = 0; round < kReadsPerRound && !c.done; ++round) {
      auto received = c.socket.receive(buffer_);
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
      c.reader.feed(std::string_view(buffer_.data(), *received));
      if (c.reader.state() == FrameReader::State::TooLong) {
        drop(c, "frame of " + std::to_string(c.reader.declared_length()) +
                    " bytes is above the limit of " + std::to_string(limits_.max_bytes));
      } else if (c.reader.state() == FrameReader::State::Complete) {
        // One frame per connection: whatever follows it is not read.
        c.done = true;
        hand_on(c);
      }
    }
  }

  void hand_on(Connection& c) {
    const std::string& payload = c.reader.payload();
    if (!is_valid_utf8(payload)) {
      drop(c, "payload of " + std::to_string(payload.size()) + " bytes is not UTF-8");
      return;
    }
    const auto parts = split_payload(payload);
    if (!sink_.deliver(
            {parts.from, parts.body, Via::Direct, std::nullopt, std::nullopt, unix_now()}) &&
        undelivered_) {
      undelivered_(parts.from, parts.body);
    }
  }

  void expire(Clock::time_point now) {
    for (auto& c : connections_) {
      if (!c.done && now >= c.deadline) {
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
    sink_.note("dropped a frame from " + c.peer + ": " + why);
  }

  std::optional<ServerSocket> listener_;
  ServerLimits limits_;
  MessageSink& sink_;
  const UndeliveredMessage& undelivered_;
  std::vector<Connection> connections_;
  std::vector<PollEntry> entries_;
  std::array<char, 64 * 1024> buffer_{};
  Clock::time_point accept_paused_until_{};
};

}  // namespace

std::expected<void, std::error_code> serve_frames(ServerSocket listener, const ServerLimits& limits,
                                                  MessageSink& sink,
                                                  const std::function<bool()>& closing,
                                                  const UndeliveredMessage& undelivered) {
  // The server keeps a 64 KiB read buffer; it lives on the heap, not on the
  // stack of the thread that serves.
  auto server = std::make_unique<Server>(std::move(listener), limits, sink, undelivered);
  return server->run(closing);
}

}  // namespace kiv
