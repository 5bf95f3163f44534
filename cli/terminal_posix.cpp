#include <unistd.h>

#include "cli/terminal.h"

namespace murl_cli {

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace murl_cli
