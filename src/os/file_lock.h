// An exclusive lock on a file, held for as long as its owner lives and
// released by the system when the process ends, however it ends (flock on
// POSIX, LockFileEx on Windows). The agent side holds one on a perch's
// .listen-lock for the whole life of a listener.
//
// The file is opened without following a link and must be a regular file;
// it stays where it is when the lock is released (removing it would let a
// third owner lock a new file while a second still holds the old one).
//
// Others may ask whether a lock is held (probe_file_lock) without creating
// the file and without disturbing its holder for longer than the look.
//
// Platform layer: file_lock_posix.cpp, file_lock_windows.cpp.
//
// Thread safety: a FileLock is one owner's. Two locks on one file exclude
// each other within one process too.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <system_error>

#include "os/dir_handle.h"

namespace kiv {

enum class LockProbe { Held, NotHeld, NoFile };

// Whether someone holds the lock of `file` now: opens the file without
// creating it and without following a link, takes a shared lock without
// waiting and releases it at once. A link, a directory or anything else
// that is not a regular file is NotHeld, since no FileLock can be taken
// there. Other failures (no descriptors left, no access) are errors: the
// caller cannot tell.
//
// The look holds a shared lock for an instant, so a FileLock::take made at
// that very moment is refused; a taker that must not be refused by a look
// tries again for a little while.
std::expected<LockProbe, std::error_code> probe_file_lock(const std::filesystem::path& file);

class FileLock {
 public:
  // The lock of `file`, created when missing; its directory must exist. A lock held elsewhere
  // gives std::errc::resource_unavailable_try_again; a name that is a link,
  // a directory or anything but a regular file gives another error.
  static std::expected<FileLock, std::error_code> take(const std::filesystem::path& file);
  // The same for the file `name` of an open directory, reached through it.
  static std::expected<FileLock, std::error_code> take_in(const DirHandle& dir,
                                                          const std::filesystem::path& name);

  FileLock(FileLock&&) noexcept;
  FileLock& operator=(FileLock&&) noexcept;
  ~FileLock();

 private:
  struct Held;
  explicit FileLock(std::unique_ptr<Held> held);
  // Locks the file that `held` opened (POSIX).
  static std::expected<FileLock, std::error_code> lock_opened(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

}  // namespace kiv
