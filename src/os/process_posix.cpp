#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fstream>
#include <limits>
#include <string>

#include "os/process.h"

namespace kiv {
namespace {

// kill() reads 0 as the caller's process group and negative ids as groups
// (-1: every process the caller may signal), so only ids that name one
// process are ever passed to it.
bool names_one_process(std::uint32_t pid) {
  return pid != 0 && pid <= static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max());
}

// The parent of `pid` from /proc/PID/stat: "PID (COMM) STATE PPID ...",
// where COMM may itself hold spaces and parentheses, so the last ')' ends it.
std::optional<std::uint32_t> parent_of(std::uint32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text(512, '\0');
  stat.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(stat.gcount()));
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 4 >= text.size())
    return std::nullopt;
  const char* begin = text.data() + close + 4;  // past ") S "
  std::uint32_t parent = 0;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), parent);
  if (error != std::errc{} || end == begin || parent == 0)
    return std::nullopt;
  return parent;
}

}  // namespace

std::vector<std::uint32_t> ancestor_process_ids(std::size_t limit) {
  std::vector<std::uint32_t> ancestors;
  std::optional<std::uint32_t> next = parent_process_id();
  // Init (1) adopts every orphan: it is nobody's own ancestor worth naming.
  while (next && *next > 1 && ancestors.size() < limit) {
    ancestors.push_back(*next);
    next = parent_of(*next);
  }
  return ancestors;
}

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
