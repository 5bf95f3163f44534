#include <unistd.h>

#include "os/terminal.h"

namespace kiv {

bool stdout_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool stdin_is_terminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

bool enable_terminal_escapes() {
  return true;
}

}  // namespace kiv
