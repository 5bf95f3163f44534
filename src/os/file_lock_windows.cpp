#include <windows.h>

#include <utility>

#include "os/file_lock.h"
#include "os/native_error.h"
#include "os/unique_handle_windows.h"

namespace kiv {

struct FileLock::Held {
  UniqueHandle file;
};

FileLock::FileLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

std::expected<FileLock, std::error_code> FileLock::take(const std::filesystem::path& file) {
  // Shared for everything, delete included, so that stop may still remove
  // the perch; the byte-range lock below is what excludes.
  UniqueHandle opened(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
  if (!opened)
    return std::unexpected(last_system_error());
  auto held = std::make_unique<Held>(std::move(opened));
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(held->file.get(), FileAttributeTagInfo, &info, sizeof info))
    return std::unexpected(last_system_error());
  if (GetFileType(held->file.get()) != FILE_TYPE_DISK ||
      (info.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  OVERLAPPED whole{};
  if (!LockFileEx(held->file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                  MAXDWORD, MAXDWORD, &whole)) {
    // Not in the shared table: elsewhere a lock violation is no busy lock.
    if (GetLastError() == ERROR_LOCK_VIOLATION)
      return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::unexpected(last_system_error());
  }
  return FileLock(std::move(held));
}

std::expected<FileLock, std::error_code> FileLock::take_in(const DirHandle& dir,
                                                           const std::filesystem::path& name) {
  // The directory cannot be swapped while held (dir_handle.h); its name is
  // its own.
  return take(dir.path() / name);
}

std::expected<LockProbe, std::error_code> probe_file_lock(const std::filesystem::path& file) {
  // Read access is enough for LockFileEx; sharing everything keeps the
  // holder's handle and a stop that removes the perch undisturbed.
  UniqueHandle handle(CreateFileW(
      file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING,
      // Backup semantics open a directory at the name too, which the check
      // below then answers for, rather than failing the probe.
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return LockProbe::NoFile;
    return std::unexpected(last_system_error());
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info))
    return std::unexpected(last_system_error());
  if (GetFileType(handle.get()) != FILE_TYPE_DISK ||
      (info.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return LockProbe::NotHeld;  // take() never locks anything but a plain file
  }
  OVERLAPPED whole{};
  if (!LockFileEx(handle.get(), LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    if (GetLastError() == ERROR_LOCK_VIOLATION)
      return LockProbe::Held;
    return std::unexpected(last_system_error());
  }
  OVERLAPPED release{};
  (void)UnlockFileEx(handle.get(), 0, MAXDWORD, MAXDWORD, &release);
  return LockProbe::NotHeld;
}

}  // namespace kiv
