#include <windows.h>

#include "os/stop_signal.h"

namespace kiv {
namespace {

// Below the system's limit of about 5 seconds for a close.
constexpr DWORD kCloseWaitMs = 4000;

// Runs on a thread the system starts for the event. TRUE keeps the default
// handler (which ends the process at once) from running: the agent's loops
// see the flag and stop cleanly.
BOOL WINAPI on_console_control(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    request_stop();
    return TRUE;
  }
  // The console window closing, as SIGHUP on POSIX. The system ends the
  // process once this returns (or after its own few seconds), so the
  // handler waits here while the agent's loops stop cleanly and end the
  // process themselves.
  if (event == CTRL_CLOSE_EVENT) {
    request_stop();
    Sleep(kCloseWaitMs);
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
