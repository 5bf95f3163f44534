/*
 * Copies argv into strings byte for byte; it never answers with an error.
 */
#include "os/command_line.h"

namespace base {

std::expected<std::vector<std::string>, std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace base
