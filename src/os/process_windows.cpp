#include <windows.h>

#include "os/process.h"

namespace kiv {
namespace {

// Owns a process handle; closed on every path.
class ProcessHandle {
 public:
  ProcessHandle(DWORD access, std::uint32_t pid)
      : handle_(OpenProcess(access, /*bInheritHandle=*/FALSE, pid)) {}
  ~ProcessHandle() {
    if (handle_ != nullptr)
      CloseHandle(handle_);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

// Opening is the whole test: an ended process that someone still holds open
// reads as alive, like one whose id was reused.
bool process_alive(std::uint32_t pid) {
  return static_cast<bool>(ProcessHandle(PROCESS_QUERY_LIMITED_INFORMATION, pid));
}

void terminate_process(std::uint32_t pid) {
  ProcessHandle process(PROCESS_TERMINATE, pid);
  if (process)
    TerminateProcess(process.get(), 1);
}

}  // namespace kiv
