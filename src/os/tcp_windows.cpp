#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "os/native_error.h"
#include "os/native_socket.h"
#include "os/tcp.h"

namespace kiv {
namespace {

// Waits until the non-blocking connect has finished or `timeout` has passed.
std::error_code await_connect(SOCKET s, std::chrono::milliseconds timeout) {
  WSAPOLLFD entry{};
  entry.fd = s;
  entry.events = POLLWRNORM;
  const int ready = WSAPoll(&entry, 1, static_cast<INT>(timeout.count()));
  if (ready < 0)
    return last_socket_error();
  if (ready == 0)
    return std::make_error_code(std::errc::timed_out);
  int error = 0;
  int length = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return last_socket_error();
  }
  return error == 0 ? std::error_code{} : native_error(error);
}

// Waits for `events` on `s` until `deadline`: std::errc::timed_out once it
// has passed, the poll's own failure, or nothing. An error or a hang-up
// wakes the poll too; the caller's next send or recv reports it.
std::error_code await_ready(SOCKET s, SHORT events,
                            std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0)
    return std::make_error_code(std::errc::timed_out);
  WSAPOLLFD entry{};
  entry.fd = s;
  entry.events = events;
  const auto wait = std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX);
  if (WSAPoll(&entry, 1, static_cast<INT>(wait)) == SOCKET_ERROR)
    return last_socket_error();
  return {};
}

}  // namespace

std::expected<TcpStream, std::error_code> TcpStream::connect(const SocketAddress& address,
                                                             std::chrono::milliseconds timeout) {
  auto socket = SocketHandle::open_stream(address.family);
  if (!socket)
    return std::unexpected(socket.error());
  TcpStream stream(std::move(*socket));  // owns the socket from here on, on every path
  const auto s = static_cast<SOCKET>(stream.socket_.get());

  sockaddr_storage storage;
  const int length = to_native(address, storage);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK)
      return std::unexpected(last_socket_error());
    if (auto error = await_connect(s, timeout))
      return std::unexpected(error);
  }
  // The socket stays non-blocking: write_all waits for progress itself.
  return stream;
}

std::expected<void, std::error_code> TcpStream::write_all(std::string_view bytes,
                                                          std::chrono::milliseconds stall_limit) {
  using Clock = std::chrono::steady_clock;
  const auto s = static_cast<SOCKET>(socket_.get());
  // The limit runs from the last byte the peer took, not from the start.
  auto deadline = Clock::now() + stall_limit;
  while (!bytes.empty()) {
    // send takes an int count; larger writes go in pieces.
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
    const int written = ::send(s, bytes.data(), chunk, 0);
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      deadline = Clock::now() + stall_limit;
      continue;
    }
    if (written == 0)
      return std::unexpected(std::make_error_code(std::errc::io_error));
    const int error = WSAGetLastError();
    if (error == WSAEINTR)
      continue;
    if (error != WSAEWOULDBLOCK)
      return std::unexpected(native_error(error));
    if (const auto waited = await_ready(s, POLLWRNORM, deadline))
      return std::unexpected(waited);
  }
  return {};
}

std::expected<std::optional<char>, std::error_code> TcpStream::read_byte(
    std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto s = static_cast<SOCKET>(socket_.get());
  const auto deadline = Clock::now() + limit;
  while (true) {
    char byte = 0;
    const int got = ::recv(s, &byte, 1, 0);
    if (got == 1)
      return byte;
    if (got == 0)
      return std::nullopt;
    const int error = WSAGetLastError();
    if (error == WSAEINTR)
      continue;
    if (error != WSAEWOULDBLOCK)
      return std::unexpected(native_error(error));
    if (const auto waited = await_ready(s, POLLRDNORM, deadline))
      return std::unexpected(waited);
  }
}

}  // namespace kiv
