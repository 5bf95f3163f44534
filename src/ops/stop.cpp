#include "ops/stop.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "home/home.h"
#include "home/perch.h"
#include "home/process.h"
#include "home/info_record.h"
#include "home/dir_listing.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// Time the first kill of stop-all gets to take effect before the pids are
// read again: an agent may rewrite info.json with a new pid while dying.
constexpr std::chrono::milliseconds kTerminationPause{500};

// Removes the perch as a directory tree. A perch that is a link goes as a
// link: what it points to belongs to someone else. Anything that is neither
// (a file named like an agent) is not a perch and stays.
void remove_perch_tree(const fs::path& perch) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(perch, ec);
  if (ec)
    return;
  if (fs::is_symlink(status)) {
    fs::remove(perch, ec);
  } else if (fs::is_directory(status)) {
    fs::remove_all(perch, ec);
  }
}

// The last step for one perch: an agent without a record or one that was only
// working leaves nothing worth keeping; any other keeps its perch (and spool)
// for the next run, minus its markers.
void finish_perch(const fs::path& perch) {
  const auto state = read_state(perch);
  if (!state || *state == PerchState::Working) {
    remove_perch_tree(perch);
  } else {
    clear_perch_markers(perch);
  }
}

void terminate_recorded(const fs::path& perch) {
  if (const auto pid = read_pid(perch))
    terminate_process(*pid);
}

StopOutcome stop_one(const std::string& id) {
  // A rejected id names no perch, so nothing on disk is touched for it;
  // its session-cache lines are still dropped.
  const auto perch = perch_dir(id);
  if (perch) {
    terminate_recorded(*perch);
    write_poison(*perch);
  }
  remove_session_cache_entries(id);
  if (perch)
    finish_perch(*perch);
  return StopOutcome{.stopped = {id}, .mode = StopMode::Single};
}

void termination_pass(const fs::path& murlery) {
  if (const auto perches = list_directories(murlery)) {
    for (const auto& perch : *perches)
      terminate_recorded(perch.path);
  }
}

StopOutcome stop_all() {
  const fs::path murlery = murlery_dir();
  termination_pass(murlery);
  std::this_thread::sleep_for(kTerminationPause);
  termination_pass(murlery);
  clear_session_cache();

  StopOutcome outcome{.stopped = {}, .mode = StopMode::All};
  if (const auto perches = list_directories(murlery)) {
    for (const auto& perch : *perches) {
      finish_perch(perch.path);
      outcome.stopped.push_back(perch.name);
    }
  }
  return outcome;
}

}  // namespace

std::expected<StopOutcome, std::string> stop_result(const std::optional<std::string>& id,
                                                    bool all) {
  if (all)
    return stop_all();
  if (id)
    return stop_one(*id);
  return std::unexpected(std::string("stop requires an ID or --all"));
}

}  // namespace kiv
