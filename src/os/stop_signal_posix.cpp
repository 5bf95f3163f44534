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
    // A terminal that closes ends the agent as cleanly as SIGTERM; but one
    // started to outlive its terminal (nohup) keeps ignoring it.
    struct sigaction hangup;
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
      sigaction(SIGHUP, &action, nullptr);
    return true;
  }();
  (void)installed;
}

}  // namespace kiv
