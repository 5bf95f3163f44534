// Windows only: ownership of a file handle from CreateFileW, for the file
// layer and the agent's own writes.
//
// Thread safety: a FileHandle is one owner's; distinct handles are
// independent.
#pragma once

#include <windows.h>

#include <utility>

namespace kiv {

// Owns a file handle; closed on every path.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() { close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

  // Closes now; false when the system reports that the writes did not all
  // make it (GetLastError says why).
  bool close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

}  // namespace kiv
