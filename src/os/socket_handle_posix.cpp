#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "os/native_error.h"
#include "os/socket_handle.h"

namespace kiv {

std::expected<SocketHandle, std::error_code> SocketHandle::open_stream(
    SocketAddress::Family family) {
  const int domain = family == SocketAddress::Family::V4 ? AF_INET : AF_INET6;
  const int fd = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return std::unexpected(last_socket_error());
  return SocketHandle(fd);
}

SocketHandle::SocketHandle(SocketHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)) {}

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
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
  if (handle_ != kClosed) {
    // Not retried on EINTR: on Linux the descriptor is released either way,
    // and a retry could close one that another thread just opened.
    ::close(static_cast<int>(std::exchange(handle_, kClosed)));
  }
}

void SocketHandle::abort() {
  if (handle_ != kClosed) {
    // A zero linger makes close send a reset and discard the unsent bytes.
    const linger reset{1, 0};
    ::setsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close();
  }
}

}  // namespace kiv
