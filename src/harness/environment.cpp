#include "harness/environment.h"

#include <cstdlib>

namespace harness {

std::optional<std::string> process_env(const char* name) {
  // The harness reads its variables on the main thread before any case
  // starts, so nothing changes the environment meanwhile.
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  if (value == nullptr)
    return std::nullopt;
  return std::string(value);
}

}  // namespace harness
