/*
 * Supplies the fixed key name for POSIX terminals.
 */
#include "os/end_of_input.h"

namespace kiv {

std::string_view end_of_input_keys() {
  return "Ctrl-D";
}

}  // namespace kiv
