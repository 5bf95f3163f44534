#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "os/server_socket.h"
#include "os/native_socket.h"

namespace kiv {
namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

}  // namespace

std::expected<ServerSocket, std::error_code> ServerSocket::listen(const SocketAddress& address) {
  sockaddr_storage storage;
  const socklen_t length = to_native(address, storage);
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return std::unexpected(last_error());
  ServerSocket socket(fd);  // owns fd from here on, on every path
  // A restarted agent takes its fixed port back although connections of
  // its previous run still linger in TIME_WAIT.
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    return std::unexpected(last_error());
  }
  return socket;
}

ServerSocket::ServerSocket(ServerSocket&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

ServerSocket& ServerSocket::operator=(ServerSocket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

ServerSocket::~ServerSocket() {
  close();
}

void ServerSocket::close() {
  if (handle_ >= 0) {
    // Not retried on EINTR: on Linux the descriptor is released either way,
    // and a retry could close one that another thread just opened.
    ::close(static_cast<int>(std::exchange(handle_, -1)));
  }
}

std::expected<SocketAddress, std::error_code> ServerSocket::local_address() const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
    return std::unexpected(last_error());
  return from_native(storage);
}

std::expected<std::optional<ServerSocket::Accepted>, std::error_code> ServerSocket::accept() const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  const int fd = ::accept4(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&storage),
                           &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    // A peer that reset before it was taken, or a signal, is nothing to take.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR ||
        errno == EPROTO)
      return std::nullopt;
    return std::unexpected(last_error());
  }
  return Accepted{ServerSocket(fd), from_native(storage)};
}

std::expected<std::size_t, std::error_code> ServerSocket::receive(std::span<char> buffer) const {
  while (true) {
    const ssize_t n = ::recv(static_cast<int>(handle_), buffer.data(), buffer.size(), 0);
    if (n >= 0)
      return static_cast<std::size_t>(n);
    if (errno == EINTR)
      continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::unexpected(last_error());
  }
}

std::expected<void, std::error_code> wait_readable(std::span<PollEntry> entries,
                                                   std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    fds[i] = {static_cast<int>(entries[i].handle), POLLIN, 0};
    entries[i].readable = false;
  }
  const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
  if (ready < 0) {
    if (errno == EINTR)
      return {};  // a stop signal: the caller looks at its flag
    return std::unexpected(last_error());
  }
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i].readable = fds[i].revents != 0;
  return {};
}

}  // namespace kiv
