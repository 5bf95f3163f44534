// Test support: a TCP listener on the loopback interface that stands in for
// an agent's listener.
//
// A background thread accepts at most one connection and, after the mode,
// reads it to its end (at once, or slowly in paced pieces), closes it at
// once, holds it without reading until finish() or until the peer resets
// it, or reads one whole frame and then answers as a receiver of the
// acknowledged form would (a byte, an end, a reset or silence). Every wait is bounded (a minute at
// most) so a failing test never hangs.
//
// Thread safety: the object belongs to the test's thread; only finish()
// looks at what the background thread saw, after joining it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "support/loopback_socket.h"

namespace kiv::test_support {

class LoopbackListener {
 public:
  enum class Mode { ReadAll, ReadSlowly, CloseAtOnce, NeverRead, Answer };

  // What Mode::Answer does once one whole frame is in.
  struct Reply {
    enum class Kind {
      Byte,     // sends `byte`, then closes
      End,      // closes without a byte
      Reset,    // resets the connection
      Silence,  // holds it unanswered until finish() or the peer's reset
    };
    Kind kind = Kind::Byte;
    char byte = 'A';
  };

  struct Seen {
    bool accepted = false;
    std::string bytes;   // what ReadAll or ReadSlowly read before the peer closed, or the
                         // frame that Answer read
    bool reset = false;  // NeverRead, Silence: the peer reset the connection while it was held
  };

  // Listens on 127.0.0.1 (or ::1 with `ipv6`) on a port the system picks.
  // Throws std::runtime_error when it cannot listen.
  explicit LoopbackListener(Mode mode = Mode::ReadAll, bool ipv6 = false, int backlog = 4);
  // Mode::Answer on 127.0.0.1.
  explicit LoopbackListener(Reply reply);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Starts the thread that accepts; without it, connections wait in the
  // backlog.
  void serve();

  std::uint16_t port() const { return port_; }
  std::string address() const { return (ipv6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(port_); }

  // Stops accepting (a connection already waiting is still taken) and
  // returns what the thread saw.
  Seen finish();

 private:
  bool readable(loopback::Socket socket, bool until_stopped);
  void read_to_end(loopback::Socket client);
  void hold_unread(loopback::Socket client);
  bool read_frame(loopback::Socket client);
  // Answers and closes.
  void answer(loopback::Socket client);
  void run();

  Mode mode_;
  Reply reply_;
  bool ipv6_;
  loopback::Socket socket_ = loopback::kNoSocket;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  Seen seen_;
};

// A loopback port on which nothing listens (bound once, then released), so a
// connection to it is refused.
std::uint16_t refused_port();

}  // namespace kiv::test_support
