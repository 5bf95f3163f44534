// Ownership of one socket, under both the connecting stream (tcp.h) and the
// accepting side (server_socket.h): how a socket is opened, closed and
// reset exists here once.
//
// Every socket is opened non-blocking (its users wait with poll) and is not
// inherited by child processes.
//
// Platform layer: socket_handle_posix.cpp (a file descriptor),
// socket_handle_windows.cpp (a Winsock SOCKET).
//
// Thread safety: a socket belongs to one thread at a time; different
// sockets share nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <system_error>

#include "os/socket_address.h"

namespace kiv {

class SocketHandle {
 public:
  // A TCP socket for `family`, non-blocking and not inherited.
  static std::expected<SocketHandle, std::error_code> open_stream(SocketAddress::Family family);

  SocketHandle() = default;
  // Takes ownership of a file descriptor or a SOCKET the system handed out.
  explicit SocketHandle(std::intptr_t handle) : handle_(handle) {}
  SocketHandle(SocketHandle&& other) noexcept;
  SocketHandle& operator=(SocketHandle&& other) noexcept;
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  ~SocketHandle();  // closes

  explicit operator bool() const { return handle_ != kClosed; }
  // A file descriptor or a SOCKET.
  std::intptr_t get() const { return handle_; }

  // Closes now. Close errors are ignored: nothing is read back and the
  // bytes already written have left.
  void close();

  // Closes now and drops whatever the system still holds to send; the peer
  // sees the connection reset rather than ended.
  void abort();

 private:
  // -1 on POSIX; INVALID_SOCKET (all bits set) on Windows, the same value.
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
};

}  // namespace kiv
