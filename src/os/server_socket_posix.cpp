/*
 * Implements listening and accepted sockets directly on the POSIX calls. listen() turns a bound
 * descriptor into a ServerSocket, wait_readable() marks the handles that have something to take,
 * and accept() or receive() then takes it. The descriptors are non-blocking, so a call that finds
 * nothing returns at once instead of holding up the caller's loop. Ordinary outcomes such as
 * "nothing waiting" are told apart by errno before anything is reported as a failure.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "os/native_error.h"
#include "os/native_socket.h"
#include "os/server_socket.h"

namespace kiv {
std::expected<ServerSocket, std::error_code> ServerSocket::listen(const SocketAddress& address) {
  auto socket = SocketHandle::open_stream(address.family);
  if (!socket)
    return std::unexpected(socket.error());
  const int fd = static_cast<int>(socket->get());
  sockaddr_storage storage;
  const socklen_t length = to_native(address, storage);
  // A restarted agent takes its fixed port back although connections of
  // its previous run still linger in TIME_WAIT.
  const int on = 1;
  // The option has to be set before bind(), which is the call that consults it. The chain stops at
  // the first failure, so errno still belongs to the call that failed, and the error is built
  // before `socket` goes out of scope and closes the descriptor.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    return std::unexpected(last_socket_error());
  }
  return ServerSocket(std::move(*socket));
}

std::expected<SocketAddress, std::error_code> ServerSocket::local_address() const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(static_cast<int>(socket_.get()), reinterpret_cast<sockaddr*>(&storage),
                    &length) != 0)
    return std::unexpected(last_socket_error());
  return from_native(storage);
}

std::expected<std::optional<ServerSocket::Accepted>, std::error_code> ServerSocket::accept() const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  // On Linux an accepted descriptor does not take over the listener's non-blocking mode, so both
  // flags are asked for here, in the same step that creates it.
  const int fd = ::accept4(static_cast<int>(socket_.get()), reinterpret_cast<sockaddr*>(&storage),
                           &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    // A peer that reset before it was taken, or a signal, is nothing to take.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR ||
        errno == EPROTO)
      return std::nullopt;
    return std::unexpected(last_socket_error());
  }
  return Accepted{ServerSocket(SocketHandle(fd)), from_native(storage)};
}

// `buffer` should not be empty: a request for zero bytes may return 0 as well, which a caller
// reads as the peer having closed.
std::expected<std::size_t, std::error_code> ServerSocket::receive(std::span<char> buffer) const {
  while (true) {
    const ssize_t n = ::recv(static_cast<int>(socket_.get()), buffer.data(), buffer.size(), 0);
    if (n >= 0)
      return static_cast<std::size_t>(n);
    if (errno == EINTR)
      continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::unexpected(last_socket_error());
  }
}

std::expected<std::size_t, std::error_code> ServerSocket::send_some(std::string_view bytes) const {
  while (true) {
    // MSG_NOSIGNAL: a peer that reset must not raise SIGPIPE in a process
    // that left it at its default.
    const ssize_t n = ::send(static_cast<int>(socket_.get()), bytes.data(), bytes.size(),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    // May be less than was offered: if the system takes 4 of 10 bytes, this returns 4 and the
    // remaining 6 are left to the caller.
    if (n >= 0)
      return static_cast<std::size_t>(n);
    if (errno == EINTR)
      continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::unexpected(last_socket_error());
  }
}

std::expected<void, std::error_code> wait_readable(std::span<PollEntry> entries,
                                                   std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    fds[i] = {static_cast<int>(entries[i].handle), POLLIN, 0};
    // Cleared before the wait, so the early returns below leave no mark from a previous round.
    entries[i].readable = false;
  }
  const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
  if (ready < 0) {
    if (errno == EINTR)
      return {};  // a stop signal: the caller looks at its flag
    return std::unexpected(last_socket_error());
  }
  // poll reports POLLERR, POLLHUP and POLLNVAL without being asked. Counting any bit as readable
  // sends the caller to the socket, where the next call brings out the close or the error.
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i].readable = fds[i].revents != 0;
  return {};
}

}  // namespace kiv
