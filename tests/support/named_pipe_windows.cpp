/*
 * Always throws, naming the path, since Windows has no pipe to put there.
 */
#include <stdexcept>

#include "support/named_pipe.h"

namespace kiv::test_support {

void make_named_pipe(const std::filesystem::path& path) {
  throw std::runtime_error("no named pipe can stand in a directory on Windows: " + path.string());
}

}  // namespace kiv::test_support
