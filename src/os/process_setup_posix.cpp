#include <csignal>

#include "os/process_setup.h"

namespace kiv {

std::expected<std::vector<std::string>, std::string> prepare_process(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace kiv
