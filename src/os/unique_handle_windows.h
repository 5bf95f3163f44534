// Windows only: ownership of a kernel handle (a file, a process, a snapshot
// of the process list) and of a directory search, for the whole platform
// layer.
//
// Thread safety: an owner is one owner's; distinct handles are independent.
#pragma once

#include <windows.h>

#include <utility>

namespace kiv {

// Owns a handle that `Close` releases; closed on every path. The system
// answers a failed open with INVALID_HANDLE_VALUE (CreateFileW) or with
// null (OpenProcess); both read as no handle.
template <typename Close>
class BasicUniqueHandle {
 public:
  BasicUniqueHandle() = default;
  explicit BasicUniqueHandle(HANDLE handle)
      : handle_(handle == nullptr ? INVALID_HANDLE_VALUE : handle) {}
  BasicUniqueHandle(BasicUniqueHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  BasicUniqueHandle& operator=(BasicUniqueHandle&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  BasicUniqueHandle(const BasicUniqueHandle&) = delete;
  BasicUniqueHandle& operator=(const BasicUniqueHandle&) = delete;
  ~BasicUniqueHandle() { close(); }

  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

  // Closes now; false when the system reports that the writes did not all
  // make it (GetLastError says why).
  bool close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle == INVALID_HANDLE_VALUE || Close{}(handle);
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

struct CloseKernelHandle {
  bool operator()(HANDLE handle) const { return CloseHandle(handle) != 0; }
};
struct CloseSearchHandle {
  bool operator()(HANDLE handle) const { return FindClose(handle) != 0; }
};

using UniqueHandle = BasicUniqueHandle<CloseKernelHandle>;
// From FindFirstFileExW.
using UniqueSearchHandle = BasicUniqueHandle<CloseSearchHandle>;

}  // namespace kiv
