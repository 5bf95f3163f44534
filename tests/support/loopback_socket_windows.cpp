/*
 * Gives the loopback tests TCP sockets through Winsock, with the SOCKET handle cast to the signed
 * Socket type and back by native(). The two functions that create a socket start Winsock first;
 * the others rely on being given a socket that came from them or from accept_connection. The
 * sockets are blocking, so a caller polls with readable before it accepts or reads if its wait has
 * to end.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "support/loopback_socket.h"

namespace kiv::test_support::loopback {
namespace {

// The static runs WSAStartup once, on the first call, and a second thread arriving meanwhile waits
// for the result. A failure is remembered as well, so later calls return false without another
// try.
bool winsock_started() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET native(Socket socket) {
  return static_cast<SOCKET>(socket);
}

}  // namespace

Socket listen_on_loopback(bool ipv6, int backlog, int receive_buffer, std::uint16_t& port) {
  if (!winsock_started())
    return kNoSocket;
  // The no-inherit flag keeps the socket out of child processes, where a copy would hold the port
  // open after close_socket().
  const SOCKET s = WSASocketW(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET)
    return kNoSocket;
  // Has to come before listen(), because accepted connections take over the listener's buffer
  // size.
  if (receive_buffer > 0) {
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive_buffer),
                 sizeof receive_buffer);
  }
  // Port 0 in the zeroed storage lets bind() pick a free port, which getsockname() then writes
  // back.
  sockaddr_storage storage{};
  int length = 0;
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
  if (::bind(s, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                    : reinterpret_cast<sockaddr_in&>(storage).sin_port);
  return static_cast<Socket>(s);
}

bool readable(Socket socket, std::chrono::milliseconds wait) {
  WSAPOLLFD entry{};
  entry.fd = native(socket);
  entry.events = POLLRDNORM;
  return WSAPoll(&entry, 1, static_cast<INT>(wait.count())) > 0;
}

bool broken(Socket socket, std::chrono::milliseconds wait) {
  // With no event asked for, WSAPoll still reports a hang-up or an error:
  // what a reset does, and bytes waiting to be read do not.
  WSAPOLLFD entry{};
  entry.fd = native(socket);
  entry.events = 0;
  return WSAPoll(&entry, 1, static_cast<INT>(wait.count())) > 0;
}

Socket accept_connection(Socket listener) {
  const SOCKET s = ::accept(native(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s);
}

long receive(Socket socket, char* buffer, std::size_t size) {
  return ::recv(native(socket), buffer, static_cast<int>(size), 0);
}

Socket connect_to_loopback(std::uint16_t port) {
  if (!winsock_started())
    return kNoSocket;
  const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET)
    return kNoSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  return static_cast<Socket>(s);
}

bool send_bytes(Socket socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // send() takes its length as an int, so one call offers at most 1 MiB (1 << 20); 2.5 MiB needs
    // at least three calls.
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    const int sent = ::send(native(socket), bytes.data(), chunk, 0);
    if (sent <= 0)
      return false;
    // Goes by what was taken, not by what was offered, as a send may be partial.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void close_socket(Socket socket) {
  if (socket != kNoSocket)
    ::closesocket(native(socket));
}

void reset_socket(Socket socket) {
  if (socket == kNoSocket)
    return;
  // Lingering for 0 seconds makes closesocket() drop unsent bytes and reset the connection.
  const LINGER reset{1, 0};
  ::setsockopt(native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
               sizeof reset);
  close_socket(socket);
}

}  // namespace kiv::test_support::loopback
