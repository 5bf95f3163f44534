#include "home/perch.h"

#include <system_error>

#include "home/info_record.h"
#include "os/file_io.h"
#include "os/process.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

bool alive(const std::optional<std::uint32_t>& pid) {
  return pid && process_alive(*pid);
}

// A link to nothing counts as nothing, like any path whose target is gone.
bool ready_exists(const Perch& perch) {
  return path_exists(perch.ready_file());
}

}  // namespace

bool perch_is_online(const Perch& perch) {
  if (!ready_exists(perch))
    return false;
  // A ready agent whose record names no process cannot be checked further;
  // it is taken at its word, as long as the word still stands after the
  // record was read (the agent may have gone in between).
  const auto pid = read_pid(perch);
  if (!pid)
    return ready_exists(perch);
  if (process_alive(*pid))
    return true;
  return alive(read_parent_pid(perch));
}

bool is_online(const Home& home, std::string_view id) {
  const auto perch = home.perch(id);
  return perch && perch_is_online(*perch);
}

bool is_stale(const Perch& perch) {
  // Both probes run, as the rule reads; neither has a side effect.
  const bool agent_alive = alive(read_pid(perch));
  const bool parent_alive = alive(read_parent_pid(perch));
  return !agent_alive && !parent_alive;
}

void clear_perch_markers(const Perch& perch) {
  for (const fs::path& marker : {perch.ready_file(), perch.poison_file(), perch.idle_ready_file(),
                                 perch.has_messages_file()}) {
    remove_file(marker);
  }
  // An inbox that is a link points outside the perch; its files are not the
  // agent's to lose here.
  const fs::path inbox = perch.inbox_dir();
  if (!is_plain_directory(inbox))
    return;
  std::error_code error;
  for (fs::directory_iterator it(inbox, error), end; !error && it != end; it.increment(error)) {
    if (is_inbox_message_file(it->path()))
      remove_file(it->path());
  }
}

void mark_has_messages(const Perch& perch) {
  // Writing a marker never creates the perch itself, so an agent without a
  // perch gets none.
  write_empty_marker(perch.has_messages_file());
}

void write_poison(const Perch& perch) {
  write_empty_marker(perch.poison_file());
}

}  // namespace kiv
