#include "cli/console.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/visible_text.h"
#include "cli/exit_status.h"

namespace murl_cli {

OutputStream& OutputStream::operator<<(std::string_view text) {
  if (error_ != 0 || text.empty())
    return *this;
  written_ = true;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size())
    error_ = errno != 0 ? errno : EIO;
  return *this;
}

bool OutputStream::flush() {
  if (error_ == 0) {
    errno = 0;
    if (std::fflush(file_) != 0)
      error_ = errno != 0 ? errno : EIO;
  }
  return error_ == 0;
}

void report(Console& console, std::string_view text) {
  console.last_report = std::string(text);
  // Controls are escaped here; a backslash is kept, for the separators of
  // Windows paths and for arguments already shown in their escaped form.
  console.err << "murl: " << kiv::visible_controls(text) << '\n';
}

void print_json_error(Console& console, int status) {
  if (!console.json || status == kSuccess || console.out.written())
    return;
  const std::string kind = !console.error_kind.empty() ? console.error_kind
                           : status == kUsage          ? "usage"
                                                       : "failed";
  const nlohmann::ordered_json object = {{"error", kind}, {"message", console.last_report}};
  console.out << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

int finish_console(Console& console, int status) {
  if (!console.out.flush()) {
    // A reader that stopped reading (`murl list | head -1`) got what it
    // wanted; saying so would only be noise on the terminal.
    if (console.out.error() == EPIPE)
      return kClosedPipe;
    report(console, "error writing standard output: " +
                        std::generic_category().message(console.out.error()));
    console.err.flush();
    return kFailure;
  }
  // Standard error has no other place to report its own failure; the status
  // alone tells it. A reader that went away is quiet here too.
  if (!console.err.flush())
    return console.err.error() == EPIPE ? kClosedPipe : kFailure;
  return status;
}

}  // namespace murl_cli
