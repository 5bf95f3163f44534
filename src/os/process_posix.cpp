#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <limits>

#include "os/process.h"

namespace kiv {
namespace {

// kill() reads 0 as the caller's process group and negative ids as groups
// (-1: every process the caller may signal), so only ids that name one
// process are ever passed to it.
bool names_one_process(std::uint32_t pid) {
  return pid != 0 && pid <= static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max());
}

}  // namespace

std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

std::optional<std::uint32_t> parent_process_id() {
  return static_cast<std::uint32_t>(::getppid());
}

bool process_alive(std::uint32_t pid) {
  if (!names_one_process(pid))
    return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0)
    return true;
  // The process exists but belongs to someone else; it is there all the same.
  return errno == EPERM;
}

void terminate_process(std::uint32_t pid) {
  if (!names_one_process(pid))
    return;
  ::kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace kiv
