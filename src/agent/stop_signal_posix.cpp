#include <signal.h>

#include <atomic>
#include <cstring>

#include "agent/stop_signal.h"

namespace kiv {
namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void on_stop_signal(int) {
  requested.store(true);
}

}  // namespace

void install_stop_handlers() {
  static const bool installed = [] {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Restarted: a write of a message that a signal interrupts goes on to
    // its end, rather than failing and losing the line.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)installed;
}

bool stop_requested() {
  return requested.load();
}

void request_stop() {
  requested.store(true);
}

}  // namespace kiv
