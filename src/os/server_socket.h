// Sockets of the receiving side: a listening TCP socket and the connections
// it accepts, all non-blocking, served together by one poll loop
// (frame_server.h), so that no connection can hold up another.
//
// Sockets are not inherited by child processes. A listener on a fixed port
// can be bound again right after a restart (SO_REUSEADDR on POSIX; on
// Windows SO_EXCLUSIVEADDRUSE, so no other process can take the port over).
//
// Platform layer: server_socket_posix.cpp (poll, accept4, recv),
// server_socket_windows.cpp (Winsock: WSAPoll, accept, recv).
//
// Thread safety: a socket belongs to one thread at a time; different
// sockets share nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "os/socket_address.h"
#include "os/socket_handle.h"

namespace kiv {

class ServerSocket {
 public:
  struct Accepted;

  // Binds a TCP socket to `address` (port 0: one the system picks) and
  // listens on it.
  static std::expected<ServerSocket, std::error_code> listen(const SocketAddress& address);

  ServerSocket(ServerSocket&& other) noexcept = default;
  ServerSocket& operator=(ServerSocket&& other) noexcept = default;
  ServerSocket(const ServerSocket&) = delete;
  ServerSocket& operator=(const ServerSocket&) = delete;
  ~ServerSocket() = default;  // closes

  // The address the socket is bound to (with the port the system picked).
  std::expected<SocketAddress, std::error_code> local_address() const;

  // The next waiting connection, non-blocking like its listener; absent
  // when none is waiting (or one gave up before it was taken). An error
  // means accepting itself is failing (for example out of descriptors).
  std::expected<std::optional<Accepted>, std::error_code> accept() const;

  // Reads what has arrived, at most `buffer.size()` bytes; 0 means the peer
  // has closed its side. Nothing waiting is
  // std::errc::resource_unavailable_try_again.
  std::expected<std::size_t, std::error_code> receive(std::span<char> buffer) const;

  // Writes what the system takes now of `bytes`, without waiting, and
  // returns how many it took (a peer that has gone away is an error, never a
  // signal). For the few bytes of an answer, which a fresh connection always
  // has room for.
  std::expected<std::size_t, std::error_code> send_some(std::string_view bytes) const;

  // A file descriptor or a SOCKET, for wait_readable.
  std::intptr_t handle() const { return socket_.get(); }

 private:
  explicit ServerSocket(SocketHandle socket) : socket_(std::move(socket)) {}
  SocketHandle socket_;
};

struct ServerSocket::Accepted {
  ServerSocket socket;
  SocketAddress peer;
};

struct PollEntry {
  std::intptr_t handle = 0;
  bool readable = false;  // set by wait_readable; also when closed or failed
};

// Waits until one of `entries` can be read (or has closed or failed), or
// `timeout` has passed; sets `readable` on each. An interrupted wait
// returns with nothing readable.
std::expected<void, std::error_code> wait_readable(std::span<PollEntry> entries,
                                                   std::chrono::milliseconds timeout);

}  // namespace kiv
