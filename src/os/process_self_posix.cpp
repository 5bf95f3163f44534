/*
 * getppid has no failure result, so the optional returned here always holds a value.
 */
#include <unistd.h>

#include "os/process_self.h"

namespace kiv {

std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

std::optional<std::uint32_t> parent_process_id() {
  return static_cast<std::uint32_t>(::getppid());
}

}  // namespace kiv
