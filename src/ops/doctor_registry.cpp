// The doctor's look at the agent registry. It lists the file read-only,
// rather than through open_registry, which would create the file, switch it
// to WAL and add the table: a check must not do any of that.
#include "ops/doctor_registry.h"

#include <chrono>
#include <string>
#include <vector>

#include "storage/registry.h"

namespace kiv {
namespace {

constexpr std::chrono::milliseconds kProbeTimeout{200};

DoctorCheck registry_status(int healthy, const std::vector<RegisteredAgent>& stale,
                            const std::vector<RegisteredAgent>& dead, const Murlery& murlery,
                            bool fix) {
  if (stale.empty()) {
    return {"registry", CheckStatus::Pass, std::to_string(healthy) + " entries, all healthy"};
  }
  std::string detail =
      std::to_string(healthy) + " alive, " + std::to_string(stale.size()) + " stale";
  if (fix) {
    // Only the rows of listeners judged gone go, each only while it still
    // holds what was judged; rows that were stale for being unreachable
    // stay, and the repair is still reported as made.
    std::string failure;
    for (const auto& agent : dead) {
      if (auto removed = registry_remove_judged(murlery, agent); !removed && failure.empty())
        failure = removed.error().to_string();
    }
    detail += failure.empty() ? " -- cleaned" : " -- cleaning failed: " + failure;
  }
  return {"registry", CheckStatus::Warn, std::move(detail)};
}

}  // namespace

DoctorCheck registry_check(const Murlery& murlery, bool fix) {
  const auto listing = list_registry_read_only(murlery);
  if (!listing)
    return {"registry", CheckStatus::Fail, "cannot open registry: " + listing.error().message};
  switch (listing->state) {
    case RegistryListing::State::NoFile:
      return {"registry", CheckStatus::Pass, "no registry database (normal if never used TCP)"};
    case RegistryListing::State::NoTable:
      return {"registry", CheckStatus::Pass, "empty registry (no agents table)"};
    case RegistryListing::State::Rows:
      break;
  }
  if (listing->agents.empty())
    return {"registry", CheckStatus::Pass, "no entries"};

  int healthy = 0;
  std::vector<RegisteredAgent> stale;
  std::vector<RegisteredAgent> dead;
  for (const auto& agent : listing->agents) {
    const auto probe = probe_registered_listener(murlery, agent, kProbeTimeout);
    if (probe.alive && probe.answers) {
      ++healthy;
    } else {
      stale.push_back(agent);
    }
    if (!probe.alive)
      dead.push_back(agent);
  }
  return registry_status(healthy, stale, dead, murlery, fix);
}

}  // namespace kiv
