/*
 * Holds the process-wide stop flag: it starts false, request_stop() sets it, and nothing here
 * clears it.
 */
#include <atomic>

#include "os/stop_signal.h"

namespace kiv {
namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

}  // namespace

bool stop_requested() {
  return requested.load();
}

void request_stop() {
  requested.store(true);
}

}  // namespace kiv
