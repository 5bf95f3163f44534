#include <windows.h>

#include "os/terminal.h"

namespace kiv {

namespace {

// The console mode, not _isatty: _isatty is true for every character
// device, the NUL device included, where colour escapes or a prompt would
// only add noise.
bool is_console(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

bool stdout_is_terminal() {
  return is_console(STD_OUTPUT_HANDLE);
}

bool stdin_is_terminal() {
  return is_console(STD_INPUT_HANDLE);
}

std::optional<std::size_t> stdout_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info))
    return std::nullopt;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0)
    return std::nullopt;
  return static_cast<std::size_t>(columns);
}

bool enable_terminal_escapes() {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || out == nullptr || !::GetConsoleMode(out, &mode))
    return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0)
    return true;
  // Fails on consoles older than Windows 10, which cannot show the escapes.
  return ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace kiv
