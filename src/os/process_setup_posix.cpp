#include <csignal>

#include "os/process_setup.h"

namespace murl_cli {

void prepare_process() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace murl_cli
