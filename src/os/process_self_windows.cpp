#include <windows.h>
// tlhelp32.h needs the types of windows.h first.
#include <tlhelp32.h>

#include "os/process_self.h"

namespace kiv {
namespace {

// Owns a snapshot handle; closed on every path.
class Snapshot {
 public:
  Snapshot() : handle_(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)) {}
  ~Snapshot() {
    if (handle_ != INVALID_HANDLE_VALUE)
      CloseHandle(handle_);
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

std::uint32_t current_process_id() {
  return GetCurrentProcessId();
}

std::optional<std::uint32_t> parent_process_id() {
  // Windows keeps no parent link beyond the id recorded at creation, which
  // only a snapshot of the process list shows.
  Snapshot snapshot;
  if (snapshot.get() == INVALID_HANDLE_VALUE)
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

}  // namespace kiv
