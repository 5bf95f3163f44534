/*
 * Builds throwaway homes on disk for benchmarks to run against. A BenchHome makes a unique
 * directory, and make_perch() fills the murlery below it with an info record, an optional ready
 * marker and a spool database. add_refusing_agents() fills the registry instead, with loopback
 * ports that were bound and then given up. Records and rows carry this process's pid, so they pass
 * for live ones while it runs. Building a home does not select it: activate() has to come before
 * any operation that reads KIV_HOME. Failures while building are thrown as exceptions.
 */
#include "bench_home.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "storage/registry.h"
#include "storage/sqlite_db.h"

namespace kiv::bench {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing first flushes the buffer, so a write that fails only then, as on a full disk, is
  // caught by the check below. A failed open is caught there too.
  out.close();
  if (!out)
    throw std::runtime_error("cannot write " + path.string());
}

void must(const std::expected<void, StoreError>& step, const fs::path& file) {
  if (!step)
    throw std::runtime_error(file.string() + ": " + step.error().to_string());
}

SqliteDb open_db(const fs::path& file) {
  auto db = SqliteDb::open(file);
  if (!db)
    throw std::runtime_error(file.string() + ": " + db.error().to_string());
  return std::move(*db);
}

void make_spool(const fs::path& perch, int messages) {
  const fs::path file = perch / "spool.db";
  auto db = open_db(file);
  // The layout is what matters, not its durability: building ten thousand
  // spools with a sync per commit would take minutes.
  must(db.execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; BEGIN"), file);
  must(db.execute(kCreateMessages), file);
  for (int i = 0; i < messages; ++i) {
    // Each row has a ttl of 0 and the default delivered of 0, so it counts as waiting. strftime()
    // returns text, which the INTEGER column converts to a number.
    auto insert = db.prepare(
        "INSERT INTO messages (from_id, body, created_at, ttl_seconds, deferred) "
        "VALUES ('bench-sender', ?1, strftime('%s','now'), 0, 0)");
    if (!insert)
      throw std::runtime_error(file.string() + ": " + insert.error().to_string());
    must(insert->bind_text(1, "message " + std::to_string(i) + " waiting for its agent"), file);
    must(insert->run(), file);
  }
  must(db.execute("COMMIT"), file);
}

// A loopback port with no listener: bound (so the kernel picks a free one)
// and closed again before anyone connects.
class BoundPort {
 public:
  BoundPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      // errno is saved before close() can change it. The descriptor is closed here because the
      // destructor does not run when the constructor throws.
      const int error = errno;
      if (fd_ >= 0)
        ::close(fd_);
      throw std::system_error(error, std::generic_category(), "cannot bind a loopback port");
    }
    port_ = ntohs(address.sin_port);
  }
  ~BoundPort() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  BoundPort(const BoundPort&) = delete;
  BoundPort& operator=(const BoundPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

fs::path parent_for(Medium medium) {
  if (medium == Medium::Memory) {
    // An empty KIV_BENCH_DIR counts as unset. The directory it names must already exist, since
    // mkdtemp() creates only the last path component.
    if (const char* chosen = std::getenv("KIV_BENCH_DIR"); chosen != nullptr && *chosen != 0)
      return chosen;
    if (::access("/dev/shm", W_OK) == 0)
      return "/dev/shm";
  }
  return fs::temp_directory_path();
}

}  // namespace

BenchHome::BenchHome(Medium medium) {
  std::string pattern = (parent_for(medium) / "kiv-bench-XXXXXX").string();
  // mkdtemp() replaces the six X characters in place, so pattern then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  home_ = pattern;
}

BenchHome::~BenchHome() {
  std::error_code ignored;
  // The overload with an error code reports a failed removal without throwing, which would end the
  // program from a destructor.
  fs::remove_all(home_, ignored);
}

void BenchHome::activate() const {
  if (::setenv("KIV_HOME", home_.c_str(), 1) != 0)
    throw std::system_error(errno, std::generic_category(), "setenv KIV_HOME");
}

std::uint32_t own_pid() {
  return static_cast<std::uint32_t>(::getpid());
}

// The state "listener" is not among those baseline_list() leaves out, so perches built with this
// record are listed.
std::string info_record(std::uint32_t pid) {
  return R"({"murl_id":"bench","started":"2024-01-01T00:00:00Z","mode":"listen","pid":)" +
         std::to_string(pid) + R"(,"session_id":"s-1","state":"listener","parent_pid":null})";
}

void make_perch(const fs::path& murlery, std::string_view name, bool ready, int messages) {
  const fs::path perch = murlery / name;
  fs::create_directories(perch);
  write_file(perch / "info.json", info_record(own_pid()));
  if (ready)
    write_file(perch / "ready", "");
  make_spool(perch, messages);
}

void make_perches(const fs::path& murlery, int count, int messages) {
  for (int i = 0; i < count; ++i) {
    char name[32];
    // Five digits keep the sorted order of the names equal to their numeric order up to 99999.
    // Even indexes are ready, so a count of 3 makes 00000 and 00002 ready.
    std::snprintf(name, sizeof name, "perch-%05d", i);
    make_perch(murlery, name, i % 2 == 0, messages);
  }
}

const BenchHome& perch_home(int count) {
  static std::map<int, std::unique_ptr<BenchHome>> homes;
  // A count asked for the first time inserts a null pointer, which marks its home as still to be
  // built.
  auto& home = homes[count];
  if (!home) {
    home = std::make_unique<BenchHome>();
    make_perches(home->murlery(), count, 10);
  }
  return *home;
}

void add_refusing_agents(const fs::path& murlery, int count) {
  fs::create_directories(murlery);
  // All ports are held at once so that they differ, then all are released.
  std::vector<std::uint16_t> ports;
  {
    std::vector<std::unique_ptr<BoundPort>> held;
    for (int i = 0; i < count; ++i) {
      // BoundPort cannot be copied or moved, so the vector holds pointers. Leaving the scope
      // destroys them and frees the ports.
      held.push_back(std::make_unique<BoundPort>());
      ports.push_back(held.back()->port());
    }
  }
  // Written as a listener of this project writes its row (without the
  // perch and lock that would make it judged by its lock: these rows are
  // judged by their live pid).
  const kiv::Murlery registry_home(murlery);
  for (int i = 0; i < count; ++i) {
    const std::string id = "agent-" + std::to_string(i);
    const std::string address = "127.0.0.1:" + std::to_string(ports[static_cast<std::size_t>(i)]);
    if (auto written = kiv::registry_register(registry_home, {id, address, own_pid(), "bench"});
        !written) {
      throw std::runtime_error(registry_home.registry_file().string() + ": " +
                               written.error().to_string());
    }
  }
}

}  // namespace kiv::bench
