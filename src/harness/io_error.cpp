/*
 * Captures errno as an IoError and later turns it into diagnostic text. The kind comes from a
 * table search and the message from strerror; because the code is stored by value, later library
 * calls that change errno do not affect it.
 */
#include "harness/io_error.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/utf8.h"

namespace harness {
namespace {

// Several codes may share one name, as EACCES and EPERM do. EDQUOT has its row under a guard
// because some platforms do not define it.
struct Kind {
  int code;
  std::string_view name;
};

// The kinds a reader can act on; everything else is "Uncategorized".
constexpr Kind kKinds[] = {
    {ENOENT, "NotFound"},
    {EACCES, "PermissionDenied"},
    {EPERM, "PermissionDenied"},
    {EPIPE, "BrokenPipe"},
    {EEXIST, "AlreadyExists"},
    {EAGAIN, "WouldBlock"},
    {EINTR, "Interrupted"},
    {EINVAL, "InvalidInput"},
    {ENOTDIR, "NotADirectory"},
    {EISDIR, "IsADirectory"},
    {ENOSPC, "StorageFull"},
    {EROFS, "ReadOnlyFilesystem"},
    {EFBIG, "FileTooLarge"},
#ifdef EDQUOT
    {EDQUOT, "FilesystemQuotaExceeded"},
#endif
    {ENOMEM, "OutOfMemory"},
    {ETIMEDOUT, "TimedOut"},
    {ECONNRESET, "ConnectionReset"},
    {ENAMETOOLONG, "InvalidFilename"},
};

std::string_view kind_name(int code) {
  for (const Kind& kind : kKinds) {
    if (kind.code == code)
      return kind.name;
  }
  return "Uncategorized";
}

}  // namespace

std::string IoError::debug_form() const {
  return "Os { code: " + std::to_string(code) + ", kind: " + std::string(kind_name(code)) +
         ", message: " + kiv::debug_quoted(std::strerror(code)) + " }";
}

IoError last_io_error() {
  return IoError{errno};
}

}  // namespace harness
