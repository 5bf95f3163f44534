#include "ops/stop.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/utf8.h"
#include "home/dir_listing.h"
#include "home/info_record.h"
#include "home/perch.h"
#include "home/recorded_listener.h"
#include "home/session_cache.h"
#include "os/file_io.h"
#include "os/process.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// Time the first kill of stop-all gets to take effect before the pids are
// read again: an agent may rewrite info.json with a new pid while dying.
constexpr std::chrono::milliseconds kTerminationPause{500};

// Removes the perch as a directory tree. A perch that is a link goes as a
// link: what it points to belongs to someone else. Anything that is neither
// (a file named like an agent) is not a perch and stays.
void remove_perch_tree(const Perch& perch) {
  remove_tree(perch.dir());
}

// Only a directory of the home is a perch to act in. A link (or junction)
// standing at a perch's name leads outside the home: nothing is written,
// removed or signalled on the word of what lies there, and the link itself
// goes.
bool acts_in(const Perch& perch) {
  return is_plain_directory(perch.dir());
}

// The last step for one perch: an agent without a record or one that was only
// working leaves nothing worth keeping; any other keeps its perch (and spool)
// for the next run, minus its markers.
void finish_perch(const Perch& perch) {
  if (!acts_in(perch)) {
    remove_perch_tree(perch);
    return;
  }
  const auto state = read_state(perch);
  if (!state || *state == PerchState::Working) {
    remove_perch_tree(perch);
  } else {
    clear_perch_markers(perch);
  }
}

void terminate_recorded(const Perch& perch) {
  if (!acts_in(perch))
    return;
  const auto pid = read_pid(perch);
  if (!pid)
    return;
  // A listener of this project that no longer holds its lock is gone; its
  // pid may since have been given to an unrelated process.
  if (recorded_listener(perch, *pid) == RecordedListener::Gone)
    return;
  terminate_process(*pid);
}

StopOutcome stop_one(const Home& home, const std::string& id) {
  const Murlery murlery = home.murlery();
  // A rejected id names no perch, so nothing on disk is touched for it;
  // its session-cache lines are still dropped.
  const auto perch = murlery.perch(id);
  if (perch) {
    terminate_recorded(*perch);
    if (acts_in(*perch))
      write_poison(*perch);
  }
  remove_session_cache_entries(murlery, id);
  if (perch)
    finish_perch(*perch);
  return StopOutcome{.stopped = {id}, .mode = StopMode::Single};
}

void termination_pass(const Murlery& murlery) {
  if (const auto perches = list_directories(murlery.dir())) {
    for (const auto& entry : *perches)
      terminate_recorded(Perch(entry.path));
  }
}

StopOutcome stop_all(const Home& home) {
  const Murlery murlery = home.murlery();
  termination_pass(murlery);
  std::this_thread::sleep_for(kTerminationPause);
  termination_pass(murlery);
  clear_session_cache(murlery);

  StopOutcome outcome{.stopped = {}, .mode = StopMode::All};
  if (const auto perches = list_directories(murlery.dir())) {
    for (const auto& entry : *perches) {
      finish_perch(Perch(entry.path));
      outcome.stopped.push_back(entry.name);
    }
  }
  return outcome;
}

}  // namespace

std::expected<StopOutcome, OpError> stop_result(const Home& home,
                                                const std::optional<std::string>& id, bool all) {
  if (all)
    return stop_all(home);
  // The outcome names the id as text; an id that is not UTF-8 could be
  // stopped but never reported, so nothing is signalled or removed for it.
  // (A perch with such a name is still stopped by stop-all, which names it
  // as found.)
  if (id && !is_valid_utf8(*id))
    return std::unexpected(OpError{OpError::Kind::InvalidInput, "agent id is not valid UTF-8"});
  if (id)
    return stop_one(home, *id);
  return std::unexpected(OpError{OpError::Kind::MissingArgument, "stop requires an ID or --all"});
}

std::expected<StopOutcome, OpError> stop_result(const std::optional<std::string>& id, bool all) {
  return stop_result(Home::from_process_environment(), id, all);
}

}  // namespace kiv
