// The doctor's look at the agent registry. It opens the file itself, read
// only, rather than through open_registry, which would create the file,
// switch it to WAL and add the table: a check must not do any of that.
#include "ops/doctor_registry.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "os/file_io.h"
#include "os/process.h"
#include "storage/registry.h"
#include "os/socket_address.h"
#include "storage/sqlite_db.h"
#include "os/tcp.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kProbeTimeout{200};
// Port 0 is never listened on, so an address that does not parse is probed
// as unreachable rather than skipped.
constexpr std::string_view kFallbackAddress = "127.0.0.1:0";

struct Row {
  std::string address;
  std::uint32_t pid;
};

// Rows whose id is not text, whose address is not text or whose pid does not
// fit 32 bits are not the registry's own and are skipped.
std::optional<Row> read_row(const SqliteStatement& query) {
  const auto id = query.column_text(0);
  const auto address = query.column_text(1);
  const auto pid = registry_pid_value(query.column_int64(2));
  if (!id || !address || !pid)
    return std::nullopt;
  return Row{*address, *pid};
}

bool reachable(const std::string& address) {
  auto parsed = parse_socket_address(address);
  if (!parsed)
    parsed = parse_socket_address(kFallbackAddress);
  // The connection only proves a listener; it is closed unused at once.
  return parsed && TcpStream::connect(*parsed, kProbeTimeout).has_value();
}

DoctorCheck registry_status(int healthy, int stale, const Murlery& murlery, bool fix) {
  if (stale == 0) {
    return {"registry", CheckStatus::Pass, std::to_string(healthy) + " entries, all healthy"};
  }
  std::string detail = std::to_string(healthy) + " alive, " + std::to_string(stale) + " stale";
  if (fix) {
    // Pruning removes only rows of dead processes; rows that were stale for
    // being unreachable stay, and the repair is still reported as made.
    const auto pruned = registry_prune(murlery);
    detail += pruned ? " -- cleaned" : " -- cleaning failed: " + pruned.error().to_string();
  }
  return {"registry", CheckStatus::Warn, std::move(detail)};
}

}  // namespace

DoctorCheck registry_check(const Murlery& murlery, bool fix) {
  const fs::path file = murlery.registry_file();
  std::vector<Row> rows;
  {
    // A read-only open creates nothing, so there is no test-then-open race:
    // the file is looked for only once the open has failed.
    auto db = SqliteDb::open(file, SqliteDb::Access::ReadOnly);
    if (db) {
      if (auto timeout = db->set_busy_timeout(kSqliteBusyTimeout); !timeout) {
        db = std::unexpected(timeout.error());
      }
    }
    if (!db && !path_exists(file)) {
      return {"registry", CheckStatus::Pass, "no registry database (normal if never used TCP)"};
    }
    if (!db) {
      return {"registry", CheckStatus::Fail, "cannot open registry: " + db.error().message};
    }
    auto query = db->prepare("SELECT id, address, pid FROM agents");
    if (!query)
      return {"registry", CheckStatus::Pass, "empty registry (no agents table)"};
    // A query that fails part-way keeps the rows read before the failure.
    for (auto more = query->step(); more && *more; more = query->step()) {
      if (auto row = read_row(*query))
        rows.push_back(std::move(*row));
    }
  }
  if (rows.empty())
    return {"registry", CheckStatus::Pass, "no entries"};

  int healthy = 0;
  int stale = 0;
  for (const auto& row : rows) {
    // Both probes for every row, whatever the first one says.
    const bool alive = process_alive(row.pid);
    const bool listening = reachable(row.address);
    if (alive && listening) {
      ++healthy;
    } else {
      ++stale;
    }
  }
  return registry_status(healthy, stale, murlery, fix);
}

}  // namespace kiv
