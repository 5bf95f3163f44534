#include "harness/stack_trace.h"

namespace harness {

// No hook into the runtime's throw here: the stop report says that no
// trace is available.
ThrowTraceScope::ThrowTraceScope(bool) : previous_(false) {}
ThrowTraceScope::~ThrowTraceScope() = default;

std::vector<std::string> last_throw_trace() {
  return {};
}

}  // namespace harness
