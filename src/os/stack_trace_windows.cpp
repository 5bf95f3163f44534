#include "os/stack_trace.h"

namespace kiv {

// No trace here: the stop report says that none is available.
ThrowTraceScope::ThrowTraceScope(bool) : previous_(false) {}
ThrowTraceScope::~ThrowTraceScope() = default;

std::vector<std::string> last_throw_trace() {
  return {};
}

void record_throw_site() {}

}  // namespace kiv
