/*
 * Asks the system about the standard descriptors afresh on each query and keeps no state between
 * calls.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "os/terminal.h"

namespace kiv {

bool stdout_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool stdin_is_terminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

std::optional<std::size_t> stdout_columns() {
  winsize size{};
  // A terminal that does not know its size can report 0 columns.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
    return std::nullopt;
  return size.ws_col;
}

bool enable_terminal_escapes() {
  return true;
}

}  // namespace kiv
