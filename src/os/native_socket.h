// The system's socket headers and the conversions the socket files share:
// SocketAddress to and from the system's sockaddr. The rest of the socket code is
// split by file (socket_handle_*.cpp, tcp_*.cpp, server_socket_*.cpp); only the headers differ by
// platform here.
//
// Thread safety: pure functions.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "os/socket_address.h"

namespace kiv {

// Fills `storage` with the address in the system's form; returns its length.
socklen_t to_native(const SocketAddress& address, sockaddr_storage& storage);

// The address that the system gave in `storage` (an IPv4 or IPv6 one).
SocketAddress from_native(const sockaddr_storage& storage);

}  // namespace kiv
