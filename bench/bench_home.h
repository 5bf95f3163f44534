// Benchmark support: throwaway kiv homes laid out the way agents leave them,
// built once per fixture and reused across iterations.
//
// Every benchmark points KIV_HOME at a home of its own before it measures,
// so nothing here ever reaches the machine's real kiv home. A home is removed
// with its whole tree when the BenchHome goes.
//
// Thread safety: none; the benchmarks run one at a time on the main thread,
// and activate() changes the process environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kiv::bench {

// The statements the stores run on every open, as the baselines issue them
// against the C API and as the fixtures use them to lay out spools.
inline constexpr const char* kCreateMessages =
    "CREATE TABLE IF NOT EXISTS messages ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "from_id TEXT NOT NULL, "
    "body TEXT NOT NULL, "
    "created_at INTEGER NOT NULL, "
    "ttl_seconds INTEGER NOT NULL DEFAULT 0, "
    "delivered INTEGER NOT NULL DEFAULT 0, "
    "deferred INTEGER NOT NULL DEFAULT 0)";
inline constexpr const char* kUpgradeDelivered =
    "ALTER TABLE messages ADD COLUMN delivered INTEGER NOT NULL DEFAULT 0";
inline constexpr const char* kUpgradeDeferred =
    "ALTER TABLE messages ADD COLUMN deferred INTEGER NOT NULL DEFAULT 0";
inline constexpr const char* kCreateAgents =
    "CREATE TABLE IF NOT EXISTS agents ("
    "id TEXT PRIMARY KEY, "
    "address TEXT NOT NULL, "
    "pid INTEGER NOT NULL, "
    "started TEXT NOT NULL)";

// Where a home lies. Memory: a memory file system (/dev/shm) when there is
// one, so that timings show the work of the code and of SQLite rather than
// the flush latency of a shared disk, which varies by tens of percent from
// run to run; else, and for Disk, the system's temporary directory.
// KIV_BENCH_DIR, when set, names the directory for Memory homes.
enum class Medium { Memory, Disk };

class BenchHome {
 public:
  // A fresh, empty directory on `medium`.
  explicit BenchHome(Medium medium = Medium::Memory);
  ~BenchHome();
  BenchHome(const BenchHome&) = delete;
  BenchHome& operator=(const BenchHome&) = delete;

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path murlery() const { return home_ / "murlery"; }

  // Points KIV_HOME at this home for the operations that follow.
  void activate() const;

 private:
  std::filesystem::path home_;
};

// This process: a pid that stays alive while any benchmark runs.
std::uint32_t own_pid();

// An info.json record of a listener agent whose process is `pid`.
std::string info_record(std::uint32_t pid);

// Perch `name` in `murlery` with info.json naming this process, a ready
// marker when `ready`, and a spool (WAL, current schema) holding `messages`
// waiting messages. Throws std::runtime_error when it cannot be built.
void make_perch(const std::filesystem::path& murlery, std::string_view name, bool ready,
                int messages);

// `count` perches named perch-00000, perch-00001, ...; every second one is
// ready, each spool holds `messages` messages.
void make_perches(const std::filesystem::path& murlery, int count, int messages);

// A home holding make_perches(`count`, 10 messages), built on first use and
// kept (the same object for the same count) until the process ends.
const BenchHome& perch_home(int count);

// `count` registry rows, each naming this (live) process and a loopback port
// that nobody listens on, so a connection to it is refused at once.
void add_refusing_agents(const std::filesystem::path& murlery, int count);

}  // namespace kiv::bench
