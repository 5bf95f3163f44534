#include <signal.h>

#include <cstring>

#include "os/stop_signal.h"

namespace kiv {
namespace {

extern "C" void on_stop_signal(int) {
  request_stop();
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
    return true;
  }();
  (void)installed;
}

}  // namespace kiv
