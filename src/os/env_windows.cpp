#include <windows.h>

#include <string>

#include "os/env.h"
#include "os/wide_text_windows.h"

namespace kiv {

EnvValue read_env(const char* name) {
  const std::wstring wide_name = widen(name);
  // Read as UTF-16: only there can a value that is not valid Unicode be seen.
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
      return {EnvValue::Kind::Absent, {}};
    return {EnvValue::Kind::Present, {}};
  }
  std::wstring value;
  // The variable may change between the two calls; retry until it fits.
  for (;;) {
    value.resize(size);
    DWORD written = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    if (written == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return {EnvValue::Kind::Absent, {}};
      value.clear();
      break;
    }
    if (written < size) {
      value.resize(written);
      break;
    }
    size = written;
  }
  if (auto text = narrow_strict(value))
    return {EnvValue::Kind::Present, std::move(*text)};
  return {EnvValue::Kind::NotUnicode, wide_debug_form(value)};
}

}  // namespace kiv
