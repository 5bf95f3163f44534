// kiv_baseline_listener MURLERY ID: the baseline of a listening agent (see
// direct_baseline.h), run as a process of its own beside `murl listen` in
// the throughput benchmark. Stops when killed.
//
// It also answers the acknowledged form, for the benchmark's floor of that
// form (listen_bench.cpp): it takes the header line off, prints, and answers
// "accepted" once the line is out. It keeps no journal, so that answer
// promises less than a listener's; it shows what the round trip alone costs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_home.h"
#include "wire/ack_frame.h"

namespace {

// recv() may return fewer bytes than asked for, so it is repeated until size bytes are in. A peer
// that closes early gives 0 and, like an error, makes the result false.
bool read_all(int fd, char* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::recv(fd, into + done, size - done, 0);
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Well-formed UTF-8, as the listener requires before it prints.
bool utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte sets the length: 0xC3 starts with the bits 110, so it takes two bytes. A stray
    // continuation byte such as 0x80 matches no pattern and gets 0, which is refused.
    const std::size_t n = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
    if (n == 0 || i + n > s.size())
      return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
        return false;
    }
    i += n;
  }
  return true;
}

// Escapes the half-open range [from, to). A newline becomes \x0a, so a message cannot break its
// output line, while bytes from 0x80 up pass unchanged and keep UTF-8 text intact.
void append_escaped(std::string& out, const std::string& text, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += text[i];
    }
  }
}

bool register_row(const std::string& murlery, const std::string& id, const std::string& address) {
  sqlite3* db = nullptr;
  const std::string file = murlery + "/.registry";
  // Each step runs only if those before it succeeded. After a failure insert, and perhaps db, is
  // still null, which both release calls at the end accept.
  bool ok = sqlite3_open_v2(file.c_str(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "PRAGMA busy_timeout=5000", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, kiv::bench::kCreateAgents, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* insert = nullptr;
  // REPLACE overwrites a row that an earlier process left under the same id.
  ok = ok && sqlite3_prepare_v2(db,
                                "INSERT OR REPLACE INTO agents (id, address, pid, started) "
                                "VALUES (?1, ?2, ?3, 'now')",
                                -1, &insert, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, address.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 3, ::getpid());
    ok = sqlite3_step(insert) == SQLITE_DONE;
  }
  sqlite3_finalize(insert);
  sqlite3_close_v2(db);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3)
    return 2;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left at 0, so the kernel picks a free one and getsockname() reads it back for the
  // registry row. A failed socket() also ends here, as bind() refuses -1.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, SOMAXCONN) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 1;
  const std::string text = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  // The row is written only once the socket listens, so a sender that finds the address can
  // connect at once.
  if (!register_row(argv[1], argv[2], text))
    return 1;
  std::fprintf(stderr, "listening as %s at %s\n", argv[2], text.c_str());

  std::string line;
  while (true) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    unsigned char prefix[4];
    std::string payload;
    if (read_all(fd, reinterpret_cast<char*>(prefix), 4)) {
      // The length is big-endian: the bytes 0, 0, 1, 2 give 258.
      const std::uint32_t size =
          (std::uint32_t{prefix[0]} << 24) | (prefix[1] << 16) | (prefix[2] << 8) | prefix[3];
      payload.resize(size);
      if (size <= (16u << 20) && read_all(fd, payload.data(), size) && utf8(payload)) {
        const auto header_end = payload.find('\n');
        const bool acknowledged =
            payload.starts_with(kiv::kAckPrefix) && header_end != std::string::npos;
        // Erasing the header through its newline leaves the plain form, so the code below serves
        // both.
        if (acknowledged)
          payload.erase(0, header_end + 1);
        std::size_t body = 0;
        line.clear();
        if (payload.starts_with("__REPLY_TO__:") && payload.find('\n') != std::string::npos) {
          // In "__REPLY_TO__:bob", a newline and "hi", the prefix takes 13 bytes, the newline is
          // at 16 and body is 17, so "bob" is copied from 13 up to 16.
          body = payload.find('\n') + 1;
          append_escaped(line, payload, 13, body - 1);
        } else {
          line += "(anonymous)";
        }
        line += ": ";
        std::size_t end = payload.size();
        if (end > body && payload[end - 1] == '\n')
          --end;
        append_escaped(line, payload, body, end);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        // Output to a pipe or file is block buffered, so without this flush the answer could go
        // out before the line does.
        std::fflush(stdout);
        if (acknowledged) {
          // MSG_NOSIGNAL turns a sender that has already gone into an ignored error instead of a
          // SIGPIPE that would end the process.
          const char accepted = static_cast<char>(kiv::AckAnswer::Accepted);
          (void)::send(fd, &accepted, 1, MSG_NOSIGNAL);
        }
      }
    }
    ::close(fd);
  }
}
