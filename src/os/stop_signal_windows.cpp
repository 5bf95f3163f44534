#include <windows.h>

#include "os/stop_signal.h"

namespace kiv {
namespace {

// Runs on a thread the system starts for the event. TRUE keeps the default
// handler (which ends the process at once) from running: the agent's loops
// see the flag and stop cleanly.
BOOL WINAPI on_console_control(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    request_stop();
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void install_stop_handlers() {
  static const bool installed = [] { return SetConsoleCtrlHandler(on_console_control, TRUE); }();
  (void)installed;
}

}  // namespace kiv
