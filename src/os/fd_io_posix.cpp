/*
 * Turns errno into a FileError and writes whole buffers through a descriptor.
 */
#include "os/fd_io_posix.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "os/native_error.h"

namespace kiv {

FileError last_file_error() {
  return file_error(last_system_error());
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    // Zero counts as failure too, since retrying could loop forever.
    if (written <= 0)
      return false;
    // After 3 of 10 bytes, the next round writes the remaining 7.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace kiv
