/*
 * Gives the loopback tests TCP sockets through BSD calls, with the file descriptor itself as the
 * Socket value. A listener from listen_on_loopback is watched with readable and hands out
 * connections through accept_connection, while connect_to_loopback makes the other end. The
 * sockets are blocking, so a caller bounds its waits by polling before it accepts or reads.
 * Whoever holds a socket ends it once, with close_socket or reset_socket.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/loopback_socket.h"

namespace kiv::test_support::loopback {

Socket listen_on_loopback(bool ipv6, int backlog, int receive_buffer, std::uint16_t& port) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return kNoSocket;
  // Accepted connections take over the listener's buffer size, so it is set before listen().
  if (receive_buffer > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  // The zeroed storage leaves port 0, which makes bind() pick a free port; getsockname() then
  // writes the chosen one back into the storage.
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
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                    : reinterpret_cast<sockaddr_in&>(storage).sin_port);
  return fd;
}

// A hang-up or an error counts as readable too, so the next read can report it. A timeout (0) and
// a failed poll (-1) both give false.
bool readable(Socket socket, std::chrono::milliseconds wait) {
  pollfd entry{static_cast<int>(socket), POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
}

bool broken(Socket socket, std::chrono::milliseconds wait) {
  // Without POLLIN asked for, only a hang-up or an error wakes the poll:
  // what a reset does, and a plain close behind unread bytes does not.
  pollfd entry{static_cast<int>(socket), 0, 0};
  return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
}

Socket accept_connection(Socket listener) {
  const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? kNoSocket : fd;
}

long receive(Socket socket, char* buffer, std::size_t size) {
  return static_cast<long>(::read(static_cast<int>(socket), buffer, size));
}

Socket connect_to_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return kNoSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  return fd;
}

bool send_bytes(Socket socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(static_cast<int>(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // An interrupted send took no bytes, so the same ones are tried again.
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent <= 0)
      return false;
    // send() may take only a part: when 4 of 10 bytes went, the loop goes on with the last 6.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void close_socket(Socket socket) {
  if (socket != kNoSocket)
    ::close(static_cast<int>(socket));
}

void reset_socket(Socket socket) {
  if (socket == kNoSocket)
    return;
  // Lingering for 0 seconds makes close() drop unsent bytes and send a reset.
  const linger reset{1, 0};
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close_socket(socket);
}

}  // namespace kiv::test_support::loopback
