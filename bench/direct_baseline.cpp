/*
 * Delivers one message to a registered agent over a new TCP connection. The target's address comes
 * from a SQLite query on the registry and is split into host and port; the frame is built in one
 * string and then sent. A failed lookup comes back as an empty address, which has no colon and so
 * ends the send before a socket is opened. No answer is read: true means the local kernel took the
 * bytes, not that the agent handled them.
 */
#include "direct_baseline.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "bench_home.h"
#include "raw_sqlite.h"

namespace kiv::bench {
namespace {

std::string registered_address(std::string_view murlery, std::string_view target) {
  sqlite3* raw = nullptr;
  const std::string file = std::string(murlery) + "/.registry";
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  // SQLite usually hands back a handle even when opening fails, so Db gets it before rc is
  // examined.
  Db db(raw);
  if (rc != SQLITE_OK ||
      sqlite3_exec(raw, "PRAGMA busy_timeout=5000", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(raw, kCreateAgents, nullptr, nullptr, nullptr) != SQLITE_OK)
    return {};
  sqlite3_stmt* stmt_raw = nullptr;
  if (sqlite3_prepare_v2(raw, "SELECT address FROM agents WHERE id = ?1", -1, &stmt_raw, nullptr) !=
      SQLITE_OK)
    return {};
  Statement stmt(stmt_raw);
  sqlite3_bind_text(stmt_raw, 1, target.data(), static_cast<int>(target.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(stmt_raw) != SQLITE_ROW || sqlite3_column_type(stmt_raw, 0) != SQLITE_TEXT)
    return {};
  return reinterpret_cast<const char*>(sqlite3_column_text(stmt_raw, 0));
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, so the loop resumes after those taken. MSG_NOSIGNAL
    // makes a closed peer an error return here instead of a SIGPIPE, which by default ends the
    // process.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool baseline_direct_send(std::string_view murlery, std::string_view target, std::string_view from,
                          std::string_view body) {
  const std::string address = registered_address(murlery, target);
  const auto colon = address.rfind(':');
  if (colon == std::string::npos)
    return false;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))));
  if (::inet_pton(AF_INET, address.substr(0, colon).c_str(), &peer.sin_addr) != 1)
    return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  std::string frame(4, '\0');
  if (!from.empty())
    frame.append("__REPLY_TO__:").append(from).push_back('\n');
  frame.append(body).push_back('\n');
  // The length leaves out its own four bytes and is written most significant byte first: 300
  // becomes 0, 0, 1, 44.
  const auto length = static_cast<std::uint32_t>(frame.size() - 4);
  for (std::size_t i = 0; i < 4; ++i)
    frame[i] = static_cast<char>(length >> (24 - 8 * i));
  const bool sent =
      ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0 && write_all(fd, frame);
  ::close(fd);
  return sent;
}

}  // namespace kiv::bench
