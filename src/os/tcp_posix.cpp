#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "os/native_error.h"
#include "os/native_socket.h"
#include "os/tcp.h"

namespace kiv {
namespace {

// Waits until the non-blocking connect on `fd` has finished or `timeout`
// has passed, then reports how it ended.
std::error_code await_connect(int fd, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return std::make_error_code(std::errc::timed_out);
    }
    pollfd entry{fd, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;  // the deadline, not the signal, decides when to give up
      }
      return last_socket_error();
    }
    if (ready == 0) {
      continue;  // poll may wake a little early; the deadline check ends it
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      return last_socket_error();
    }
    return error == 0 ? std::error_code{} : native_error(error);
  }
}

// Waits for `events` on `fd` until `deadline`: std::errc::timed_out once it
// has passed, the poll's own failure, or nothing. An error or a hang-up
// wakes the poll too; the caller's next send or recv reports it.
std::error_code await_ready(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    return std::make_error_code(std::errc::timed_out);
  }
  pollfd entry{fd, events, 0};
  const auto wait = std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX);
  if (::poll(&entry, 1, static_cast<int>(wait)) < 0 && errno != EINTR) {
    return last_socket_error();
  }
  return {};
}

}  // namespace

std::expected<TcpStream, std::error_code> TcpStream::connect(const SocketAddress& address,
                                                             std::chrono::milliseconds timeout) {
  auto socket = SocketHandle::open_stream(address.family);
  if (!socket)
    return std::unexpected(socket.error());
  TcpStream stream(std::move(*socket));  // owns the socket from here on, on every path
  const int fd = static_cast<int>(stream.socket_.get());

  sockaddr_storage storage;
  const socklen_t length = to_native(address, storage);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    // EINTR leaves the connect going on in the background, like EINPROGRESS.
    if (errno != EINPROGRESS && errno != EINTR) {
      return std::unexpected(last_socket_error());
    }
    if (const auto error = await_connect(fd, timeout)) {
      return std::unexpected(error);
    }
  }

  // The socket stays non-blocking: write_all waits for progress itself.
  return stream;
}

std::expected<void, std::error_code> TcpStream::write_all(std::string_view bytes,
                                                          std::chrono::milliseconds stall_limit) {
  using Clock = std::chrono::steady_clock;
  const int fd = static_cast<int>(socket_.get());
  // The limit runs from the last byte the peer took, not from the start.
  auto deadline = Clock::now() + stall_limit;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that has gone must give EPIPE here, not end the
    // whole process with SIGPIPE.
    const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      deadline = Clock::now() + stall_limit;
      continue;
    }
    if (written == 0) {
      return std::unexpected(std::make_error_code(std::errc::io_error));
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return std::unexpected(last_socket_error());
    }
    if (const auto error = await_ready(fd, POLLOUT, deadline)) {
      return std::unexpected(error);
    }
  }
  return {};
}

std::expected<std::optional<char>, std::error_code> TcpStream::read_byte(
    std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const int fd = static_cast<int>(socket_.get());
  const auto deadline = Clock::now() + limit;
  while (true) {
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    if (got == 1) {
      return byte;
    }
    if (got == 0) {
      return std::nullopt;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return std::unexpected(last_socket_error());
    }
    if (const auto error = await_ready(fd, POLLIN, deadline)) {
      return std::unexpected(error);
    }
  }
}

}  // namespace kiv
