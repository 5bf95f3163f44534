// Test support: the few socket calls the loopback listener needs, so that
// the listener itself is written once.
//
// Platform layer: loopback_socket_posix.cpp (BSD sockets, poll),
// loopback_socket_windows.cpp (Winsock, WSAPoll; started on first use).
//
// Thread safety: the functions keep no state; a socket belongs to one
// thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kiv::test_support::loopback {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A socket listening on 127.0.0.1 (::1 with `ipv6`) on a port the system
// picks, which goes to `port`; kNoSocket when that cannot be done. A
// `receive_buffer` above 0 fixes the receive buffer of the connections it
// accepts at that many bytes; 0 leaves the system's.
Socket listen_on_loopback(bool ipv6, int backlog, int receive_buffer, std::uint16_t& port);

// Whether `socket` has a connection to accept or bytes (or its end) to read
// within `wait`.
bool readable(Socket socket, std::chrono::milliseconds wait);

// Whether the connection was reset or broken within `wait`, told without
// reading from it: bytes waiting to be read do not count, only a hang-up or
// an error does.
bool broken(Socket socket, std::chrono::milliseconds wait);

// The next waiting connection, or kNoSocket.
Socket accept_connection(Socket listener);

// Bytes read (0 at the peer's end, negative on an error).
long receive(Socket socket, char* buffer, std::size_t size);

// A connection to 127.0.0.1 at `port`, or kNoSocket when none is made.
Socket connect_to_loopback(std::uint16_t port);

// Sends all of `bytes`; false on an error. A peer that has gone is an
// error, never a signal.
bool send_bytes(Socket socket, std::string_view bytes);

void close_socket(Socket socket);

// Closes with a reset instead of an orderly end.
void reset_socket(Socket socket);

}  // namespace kiv::test_support::loopback
