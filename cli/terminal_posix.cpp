/*
 * Answers the terminal questions on POSIX, using isatty on the standard descriptors; the other
 * answers are constants.
 */
#include <unistd.h>

#include "cli/terminal.h"

namespace murl_cli {

bool stdout_is_terminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool stdin_is_terminal() {
  return isatty(STDIN_FILENO) == 1;
}

bool enable_terminal_escapes() {
  return true;
}

std::string_view end_of_input_keys() {
  return "Ctrl-D";
}

}  // namespace murl_cli
