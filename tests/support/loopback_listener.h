// Test support: a TCP listener on the loopback interface that stands in for
// an agent's listener.
//
// A background thread accepts at most one connection and, after the mode,
// reads it to its end (at once, or slowly in paced pieces), closes it at
// once, or holds it without reading until finish() or until the peer resets
// it. Every wait is bounded (a minute at most) so a failing test never hangs.
//
// Thread safety: the object belongs to the test's thread; only finish()
// looks at what the background thread saw, after joining it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace kiv::test_support {

class LoopbackListener {
 public:
  enum class Mode { ReadAll, ReadSlowly, CloseAtOnce, NeverRead };

  struct Seen {
    bool accepted = false;
    std::string bytes;   // what ReadAll or ReadSlowly read before the peer closed
    bool reset = false;  // NeverRead: the peer reset the connection while it was held
  };

  // Listens on 127.0.0.1 (or ::1 with `ipv6`) on a port the system picks.
  // Throws std::runtime_error when it cannot listen.
  explicit LoopbackListener(Mode mode = Mode::ReadAll, bool ipv6 = false, int backlog = 4)
      : mode_(mode), ipv6_(ipv6) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && (mode == Mode::ReadSlowly || mode == Mode::NeverRead)) {
      // A small fixed receive buffer (accepted sockets inherit it) keeps the
      // system from taking the whole transfer off the writer at once, or
      // from opening more room long after the reader stopped.
      const int size = kSlowBuffer;
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (ipv6) {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_loopback;
      length = sizeof v6;
    } else {
      auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof v4;
    }
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
      if (fd_ >= 0)
        ::close(fd_);
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                       : reinterpret_cast<sockaddr_in&>(storage).sin_port);
  }

  ~LoopbackListener() {
    finish();
    ::close(fd_);
  }

  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Starts the thread that accepts; without it, connections wait in the
  // backlog.
  void serve() {
    thread_ = std::thread([this] { run(); });
  }

  std::uint16_t port() const { return port_; }
  std::string address() const { return (ipv6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(port_); }

  // Stops accepting (a connection already waiting is still taken) and
  // returns what the thread saw.
  Seen finish() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    return seen_;
  }

 private:
  static constexpr auto kSlice = std::chrono::milliseconds(20);
  static constexpr auto kLimit = std::chrono::seconds(10);
  static constexpr auto kHoldLimit = std::chrono::seconds(60);
  // ReadSlowly takes at most this much at a time, then pauses for kPace.
  static constexpr int kSlowBuffer = 64 * 1024;
  static constexpr std::size_t kSlowPiece = 1 << 20;
  static constexpr auto kPace = std::chrono::milliseconds(100);

  // Waits for `fd` to become readable in short slices, so a stop request or
  // the overall limit ends the wait.
  bool readable(int fd, bool until_stopped) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(kSlice.count())) > 0)
        return true;
      if (until_stopped && stop_)
        return false;
    }
    return false;
  }

  void run() {
    if (!readable(fd_, true))
      return;
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
      return;
    seen_.accepted = true;
    if (mode_ == Mode::ReadAll || mode_ == Mode::ReadSlowly) {
      char buffer[4096];
      std::size_t piece = 0;
      while (readable(client, false)) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0)
          break;
        seen_.bytes.append(buffer, static_cast<std::size_t>(n));
        piece += static_cast<std::size_t>(n);
        if (mode_ == Mode::ReadSlowly && piece >= kSlowPiece) {
          std::this_thread::sleep_for(kPace);
          piece = 0;
        }
      }
    } else if (mode_ == Mode::NeverRead) {
      // Without POLLIN asked for, only a hang-up or an error wakes the poll:
      // what a reset does, and a plain close behind unread bytes does not.
      const auto deadline = std::chrono::steady_clock::now() + kHoldLimit;
      while (!stop_ && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{client, 0, 0};
        if (::poll(&entry, 1, static_cast<int>(kSlice.count())) > 0) {
          seen_.reset = true;
          break;
        }
      }
    }
    ::close(client);
  }

  Mode mode_;
  bool ipv6_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  Seen seen_;
};

// A loopback port on which nothing listens (bound once, then released), so a
// connection to it is refused.
inline std::uint16_t refused_port() {
  LoopbackListener probe;
  return probe.port();
}

}  // namespace kiv::test_support
