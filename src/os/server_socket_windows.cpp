/*
 * Implements the same sockets on Winsock, with the results the callers get on POSIX. listen()
 * binds, wait_readable() marks the handles worth a call, and accept(), receive() and send_some()
 * then work without blocking. Winsock reports failures through its own last-error value rather
 * than errno, so each method reads that value straight after the failed call and maps "would
 * block" to an absent connection or to resource_unavailable_try_again.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <utility>
#include <vector>

#include "os/native_error.h"
#include "os/native_socket.h"
#include "os/server_socket.h"
#include "os/winsock_windows.h"

namespace kiv {
std::expected<ServerSocket, std::error_code> ServerSocket::listen(const SocketAddress& address) {
  auto socket = SocketHandle::open_stream(address.family);
  if (!socket)
    return std::unexpected(socket.error());
  const auto s = static_cast<SOCKET>(socket->get());
  sockaddr_storage storage;
  const int length = to_native(address, storage);
  // SO_REUSEADDR on Windows would let another process bind the same port
  // and take connections meant for this agent; exclusive use forbids that.
  const BOOL on = TRUE;
  // Exclusive use must be set before bind() to have an effect. Evaluation stops at the first call
  // that fails, which keeps its error as the last one.
  if (setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on) != 0 ||
      ::bind(s, reinterpret_cast<const sockaddr*>(&storage), length) != 0 ||
      ::listen(s, SOMAXCONN) != 0)
    return std::unexpected(last_socket_error());
  return ServerSocket(std::move(*socket));
}

std::expected<SocketAddress, std::error_code> ServerSocket::local_address() const {
  sockaddr_storage storage{};
  int length = sizeof storage;
  if (getsockname(static_cast<SOCKET>(socket_.get()), reinterpret_cast<sockaddr*>(&storage),
                  &length) != 0)
    return std::unexpected(last_socket_error());
  return from_native(storage);
}

std::expected<std::optional<ServerSocket::Accepted>, std::error_code> ServerSocket::accept() const {
  sockaddr_storage storage{};
  int length = sizeof storage;
  const SOCKET s =
      ::accept(static_cast<SOCKET>(socket_.get()), reinterpret_cast<sockaddr*>(&storage), &length);
  if (s == INVALID_SOCKET) {
    // Read once and kept, since a later Winsock call may replace the last error. A reset here
    // concerns a peer that gave up while waiting, not the listener, so it counts as nothing to
    // take.
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR)
      return std::nullopt;
    return std::unexpected(native_error(error));
  }
  // Wrapped before anything else can fail, so the early return below closes the new connection
  // instead of leaking it.
  ServerSocket socket(SocketHandle(static_cast<std::intptr_t>(s)));
  // An accepted socket takes the listener's non-blocking mode already; the
  // handle flag is set again so no child process inherits it.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  if (auto error = make_non_blocking(s))
    return std::unexpected(error);
  return Accepted{std::move(socket), from_native(storage)};
}

std::expected<std::size_t, std::error_code> ServerSocket::receive(std::span<char> buffer) const {
  // Winsock takes lengths as int, and a larger size would not survive the cast. A buffer of 3 GiB
  // is therefore read with a request for 1 GiB (1,073,741,824 bytes), which is within the
  // contract, as the result may always be shorter than the buffer.
  const int chunk = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 30));
  const int n = ::recv(static_cast<SOCKET>(socket_.get()), buffer.data(), chunk, 0);
  if (n != SOCKET_ERROR)
    return static_cast<std::size_t>(n);
  if (WSAGetLastError() == WSAEWOULDBLOCK)
    return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
  return std::unexpected(last_socket_error());
}

std::expected<std::size_t, std::error_code> ServerSocket::send_some(std::string_view bytes) const {
  // Capped as in receive(); the caller learns from the returned count that bytes are left over.
  const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
  const int n = ::send(static_cast<SOCKET>(socket_.get()), bytes.data(), chunk, 0);
  if (n != SOCKET_ERROR)
    return static_cast<std::size_t>(n);
  if (WSAGetLastError() == WSAEWOULDBLOCK)
    return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
  return std::unexpected(last_socket_error());
}

std::expected<void, std::error_code> wait_readable(std::span<PollEntry> entries,
                                                   std::chrono::milliseconds timeout) {
  std::vector<WSAPOLLFD> fds(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    fds[i].fd = static_cast<SOCKET>(entries[i].handle);
    fds[i].events = POLLRDNORM;
    // Reset first, so a failed WSAPoll or the empty-set return leaves nothing marked from an
    // earlier call.
    entries[i].readable = false;
  }
  if (fds.empty()) {
    // WSAPoll refuses an empty set; a plain pause takes its place.
    Sleep(static_cast<DWORD>(timeout.count()));
    return {};
  }
  const int ready =
      WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), static_cast<INT>(timeout.count()));
  if (ready == SOCKET_ERROR)
    return std::unexpected(last_socket_error());
  // fds[i] was filled from entries[i], so the index links result and entry. Hang-up and error bits
  // arrive unrequested and count as readable too, so that the caller's next call on the socket
  // meets the failure.
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i].readable = fds[i].revents != 0;
  return {};
}

}  // namespace kiv
