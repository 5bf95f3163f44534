#include <windows.h>

#include "cli/terminal.h"

namespace murl_cli {
namespace {

// _isatty is also true for the NUL device; only a console has a mode.
bool is_console(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

}  // namespace

bool stdout_is_terminal() {
  return is_console(STD_OUTPUT_HANDLE);
}

bool stdin_is_terminal() {
  return is_console(STD_INPUT_HANDLE);
}

bool enable_terminal_escapes() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode))
    return false;
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::string_view end_of_input_keys() {
  return "Ctrl-Z and Enter";
}

}  // namespace murl_cli
