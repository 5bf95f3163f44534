#include <windows.h>
// tlhelp32.h needs the types of windows.h first.
#include <tlhelp32.h>

#include <algorithm>
#include <unordered_map>

#include "os/process.h"
#include "os/unique_handle_windows.h"

namespace kiv {
namespace {

UniqueHandle open_process(DWORD access, std::uint32_t pid) {
  return UniqueHandle(OpenProcess(access, /*bInheritHandle=*/FALSE, pid));
}

}  // namespace

std::uint32_t current_process_id() {
  return GetCurrentProcessId();
}

std::optional<std::uint32_t> parent_process_id() {
  // Windows keeps no parent link beyond the id recorded at creation, which
  // only a snapshot of the process list shows.
  const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot)
    return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    // 0 is the idle process: a parent that is not known (Wine reports it
    // for a process started from outside).
    if (entry.th32ProcessID == self)
      return entry.th32ParentProcessID == 0
                 ? std::nullopt
                 : std::optional<std::uint32_t>(entry.th32ParentProcessID);
  }
  return std::nullopt;
}

std::vector<std::uint32_t> ancestor_process_ids(std::size_t limit) {
  std::vector<std::uint32_t> ancestors;
  const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot)
    return ancestors;
  std::unordered_map<DWORD, DWORD> parents;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry))
    parents[entry.th32ProcessID] = entry.th32ParentProcessID;
  // Windows reuses ids without re-parenting, so a recorded parent may be a
  // younger process, even one of the chain: the walk ends at a repeat.
  DWORD pid = GetCurrentProcessId();
  while (ancestors.size() < limit) {
    const auto found = parents.find(pid);
    if (found == parents.end() || found->second == 0 ||
        std::find(ancestors.begin(), ancestors.end(), found->second) != ancestors.end())
      break;
    pid = found->second;
    ancestors.push_back(pid);
  }
  return ancestors;
}

// Opening is the whole test: an ended process that someone still holds open
// reads as alive, like one whose id was reused.
bool process_alive(std::uint32_t pid) {
  return static_cast<bool>(open_process(PROCESS_QUERY_LIMITED_INFORMATION, pid));
}

void terminate_process(std::uint32_t pid) {
  const UniqueHandle process = open_process(PROCESS_TERMINATE, pid);
  if (process)
    TerminateProcess(process.get(), 1);
}

}  // namespace kiv
