/*
 * Owns a Winsock SOCKET from creation to close. open_stream() prepares Winsock, creates the socket
 * and makes it non-blocking; moves pass the handle on and leave kClosed behind, so exactly one
 * object closes it.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <utility>

#include "os/native_error.h"
#include "os/socket_handle.h"
#include "os/winsock_windows.h"

namespace kiv {

// kClosed relies on this: a cast INVALID_SOCKET must compare equal to the empty state.
static_assert(static_cast<std::intptr_t>(INVALID_SOCKET) == -1);

std::expected<SocketHandle, std::error_code> SocketHandle::open_stream(
    SocketAddress::Family family) {
  // Winsock must be started before the first socket call in the process, or that call fails.
  if (auto error = ensure_winsock())
    return std::unexpected(error);
  const int domain = family == SocketAddress::Family::V4 ? AF_INET : AF_INET6;
  // Not inherited by child processes, like SOCK_CLOEXEC elsewhere.
  const SOCKET s = WSASocketW(domain, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET)
    return std::unexpected(last_socket_error());
  SocketHandle socket(static_cast<std::intptr_t>(s));  // owns the socket on every path
  if (auto error = make_non_blocking(s))
    return std::unexpected(error);
  return socket;
}

SocketHandle::SocketHandle(SocketHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)) {}

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
  // Without this test a self-move would close the very socket it is meant to keep.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

SocketHandle::~SocketHandle() {
  close();
}

void SocketHandle::close() {
  // The handle is marked closed as it is handed over, so a repeated close() or the destructor does
  // nothing.
  if (handle_ != kClosed)
    closesocket(static_cast<SOCKET>(std::exchange(handle_, kClosed)));
}

void SocketHandle::abort() {
  if (handle_ != kClosed) {
    // A zero linger makes closesocket send a reset and discard the unsent
    // bytes.
    const LINGER reset{1, 0};
    setsockopt(static_cast<SOCKET>(handle_), SOL_SOCKET, SO_LINGER,
               reinterpret_cast<const char*>(&reset), sizeof reset);
    close();
  }
}

}  // namespace kiv
