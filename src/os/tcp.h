// A TCP client stream: connect with a time limit, write bytes in full, read
// a one-byte answer, close.
//
// Writes block while the peer keeps taking bytes, and give up when it has
// taken none for a stall limit: a slow reader still gets a large write, one
// that stopped reading does not hold the writer for ever. A write never
// raises SIGPIPE; a peer that went away shows up as an error value. The
// socket is not inherited by child processes.
//
// Platform layer: tcp_posix.cpp (tcp_windows.cpp on Windows).
//
// Thread safety: a stream belongs to one thread at a time; different streams
// share nothing.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "os/socket_address.h"
#include "os/socket_handle.h"

namespace kiv {

class TcpStream {
 public:
  // Opens a socket of the address's family and connects it, waiting at most
  // `timeout` for the connection to be established. Fails with the
  // operating system's error (refused, unreachable, ...), or
  // std::errc::timed_out when the limit passed first.
  static std::expected<TcpStream, std::error_code> connect(const SocketAddress& address,
                                                           std::chrono::milliseconds timeout);

  TcpStream(TcpStream&& other) noexcept = default;
  TcpStream& operator=(TcpStream&& other) noexcept = default;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;
  ~TcpStream() = default;  // closes

  // Writes every byte of `bytes`: partial writes are continued and
  // interrupted ones retried; a write that takes no byte at all is an error,
  // and so (std::errc::timed_out) is a wait of `stall_limit` in which the
  // peer took no byte. On failure the peer may have received a part.
  std::expected<void, std::error_code> write_all(std::string_view bytes,
                                                 std::chrono::milliseconds stall_limit);

  // Reads one byte, waiting at most `limit` for it: the byte, or absent when
  // the peer ended the stream first. Fails with std::errc::timed_out when
  // nothing came within the limit (a limit of 0 only takes a byte already
  // there), or with the system's error (a reset is
  // std::errc::connection_reset).
  std::expected<std::optional<char>, std::error_code> read_byte(std::chrono::milliseconds limit);

  // Closes now; the destructor then does nothing. Close errors are ignored:
  // nothing is read back and the bytes already written have left.
  void close() { socket_.close(); }

  // Closes now and drops whatever the system still holds to send; the peer
  // sees the connection reset rather than ended, so a cut-off write is never
  // taken for a whole one. It also frees at once the buffers that a peer
  // that stopped reading would otherwise keep taken.
  void abort() { socket_.abort(); }

 private:
  explicit TcpStream(SocketHandle socket) : socket_(std::move(socket)) {}
  SocketHandle socket_;
};

}  // namespace kiv
