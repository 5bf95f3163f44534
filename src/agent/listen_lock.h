// The lock that makes one listener per perch: held on the perch's
// .listen-lock file for as long as a listener runs, and released by the
// system when its process ends, however it ends. The registry check finds a
// listener that is already up; this lock also settles two that start in the
// same instant, before either has a registry row.
//
// The file is opened without following a link and must be a regular file;
// it stays in the perch when the lock is released (removing it would let a
// third listener lock a new file while a second still holds the old one).
//
// Thread safety: a ListenLock is one owner's. Two locks on one perch
// exclude each other within one process too.
#pragma once

#include <expected>
#include <memory>
#include <system_error>

#include "home/home.h"

namespace kiv {

class ListenLock {
 public:
  // The lock of `perch`, whose directory must exist. A lock held elsewhere
  // gives std::errc::resource_unavailable_try_again; a name that is a link,
  // a directory or anything but a regular file gives another error.
  static std::expected<ListenLock, std::error_code> take(const Perch& perch);

  ListenLock(ListenLock&&) noexcept;
  ListenLock& operator=(ListenLock&&) noexcept;
  ~ListenLock();

 private:
  struct Held;
  explicit ListenLock(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

}  // namespace kiv
