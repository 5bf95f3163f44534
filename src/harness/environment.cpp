#include "harness/environment.h"

#include <utility>

#include "os/env.h"

namespace harness {

std::optional<std::string> process_env(const char* name) {
  // A value that is not Unicode is no number and no switch the harness can
  // read; it counts as unset, as libtest's reading of its variables has it.
  kiv::EnvValue value = kiv::read_env(name);
  if (!value.present())
    return std::nullopt;
  return std::move(value.text);
}

}  // namespace harness
