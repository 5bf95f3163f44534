#include "support/loopback_listener.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string_view>

namespace kiv::test_support {
namespace {

constexpr auto kSlice = std::chrono::milliseconds(20);
// The last look once finish() was asked for: what the peer did before that
// (connected, or reset) may take a moment to show, under Wine above all.
constexpr auto kLastLook = std::chrono::milliseconds(100);
constexpr auto kLimit = std::chrono::seconds(10);
constexpr auto kHoldLimit = std::chrono::seconds(60);
// A small fixed receive buffer (accepted sockets inherit it) keeps the
// system from taking the whole transfer off the writer at once, or from
// opening more room long after the reader stopped.
constexpr int kSlowBuffer = 64 * 1024;
// ReadSlowly takes at most this much at a time, then pauses for kPace.
constexpr std::size_t kSlowPiece = 1 << 20;
constexpr auto kPace = std::chrono::milliseconds(100);

}  // namespace

LoopbackListener::LoopbackListener(Mode mode, bool ipv6, int backlog) : mode_(mode), ipv6_(ipv6) {
  const bool slow = mode == Mode::ReadSlowly || mode == Mode::NeverRead;
  socket_ = loopback::listen_on_loopback(ipv6, backlog, slow ? kSlowBuffer : 0, port_);
  if (socket_ == loopback::kNoSocket)
    throw std::runtime_error("cannot listen on loopback");
}

LoopbackListener::LoopbackListener(Reply reply) : LoopbackListener(Mode::Answer) {
  reply_ = reply;
}

LoopbackListener::~LoopbackListener() {
  finish();
  loopback::close_socket(socket_);
}

void LoopbackListener::serve() {
  thread_ = std::thread([this] { run(); });
}

LoopbackListener::Seen LoopbackListener::finish() {
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  return seen_;
}

// Waits in short slices, so that a stop request or the overall limit ends
// the wait.
bool LoopbackListener::readable(loopback::Socket socket, bool until_stopped) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Read before the look, so that a connection made before finish() is
    // still taken.
    const bool stopping = until_stopped && stop_;
    if (loopback::readable(socket, stopping ? kLastLook : kSlice))
      return true;
    if (stopping)
      return false;
  }
  return false;
}

void LoopbackListener::read_to_end(loopback::Socket client) {
  char buffer[4096];
  std::size_t piece = 0;
  while (readable(client, false)) {
    const long n = loopback::receive(client, buffer, sizeof buffer);
    if (n <= 0)
      break;
    seen_.bytes.append(buffer, static_cast<std::size_t>(n));
    piece += static_cast<std::size_t>(n);
    if (mode_ == Mode::ReadSlowly && piece >= kSlowPiece) {
      std::this_thread::sleep_for(kPace);
      piece = 0;
    }
  }
}

void LoopbackListener::hold_unread(loopback::Socket client) {
  const auto deadline = std::chrono::steady_clock::now() + kHoldLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Read before the look, so that a reset made before finish() is still
    // seen.
    const bool stopping = stop_;
    if (loopback::broken(client, stopping ? kLastLook : kSlice)) {
      seen_.reset = true;
      return;
    }
    if (stopping)
      return;
  }
}

bool LoopbackListener::read_frame(loopback::Socket client) {
  char buffer[4096];
  std::size_t wanted = 4;
  while (seen_.bytes.size() < wanted && readable(client, false)) {
    const std::size_t asked = std::min(sizeof buffer, wanted - seen_.bytes.size());
    const long n = loopback::receive(client, buffer, asked);
    if (n <= 0)
      return false;
    seen_.bytes.append(buffer, static_cast<std::size_t>(n));
    if (wanted == 4 && seen_.bytes.size() == 4) {
      std::size_t length = 0;
      for (const char c : seen_.bytes)
        length = (length << 8) | static_cast<unsigned char>(c);
      wanted += length;
    }
  }
  return seen_.bytes.size() == wanted;
}

void LoopbackListener::answer(loopback::Socket client) {
  switch (reply_.kind) {
    case Reply::Kind::Byte:
      loopback::send_bytes(client, std::string_view(&reply_.byte, 1));
      break;
    case Reply::Kind::End:
      break;
    case Reply::Kind::Reset:
      loopback::reset_socket(client);
      return;
    case Reply::Kind::Silence:
      hold_unread(client);
      break;
  }
  loopback::close_socket(client);
}

void LoopbackListener::run() {
  if (!readable(socket_, true))
    return;
  const loopback::Socket client = loopback::accept_connection(socket_);
  if (client == loopback::kNoSocket)
    return;
  seen_.accepted = true;
  if (mode_ == Mode::ReadAll || mode_ == Mode::ReadSlowly) {
    read_to_end(client);
  } else if (mode_ == Mode::NeverRead) {
    hold_unread(client);
  } else if (mode_ == Mode::Answer) {
    if (read_frame(client)) {
      answer(client);
      return;
    }
  }
  loopback::close_socket(client);
}

std::uint16_t refused_port() {
  LoopbackListener probe;
  return probe.port();
}

}  // namespace kiv::test_support
