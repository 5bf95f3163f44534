// The error of a failed write of the report, a listing or the log file.
//
// The harness stops with "error: io error when listing tests: " and the
// error's diagnostic form, e.g.
//   Os { code: 32, kind: BrokenPipe, message: "Broken pipe" }
//
// Thread safety: a plain value.
#pragma once

#include <expected>
#include <string>

namespace harness {

struct IoError {
  int code = 0;  // the C library's errno value

  // The code, its kind of failure and the system's text, as above.
  std::string debug_form() const;
};

// The error that errno holds now; call right after the failed call.
IoError last_io_error();

using IoResult = std::expected<void, IoError>;

}  // namespace harness
