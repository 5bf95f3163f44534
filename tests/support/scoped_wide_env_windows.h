// Test support for Windows only: a scoped change to one variable of this
// process's environment given as UTF-16, so that a test can set a value that
// is not valid Unicode (an unpaired surrogate), which ScopedEnv's UTF-8
// cannot express.
//
// Thread safety: as ScopedEnv.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace kiv::test_support {

// Sets (or with nullopt removes) a variable and puts the old value back.
class ScopedWideEnv {
 public:
  ScopedWideEnv(const wchar_t* name, std::optional<std::wstring> value) : name_(name) {
    wchar_t buffer[32768];
    DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    if (length > 0 && length < 32768)
      old_ = std::wstring(buffer, length);
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ~ScopedWideEnv() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

}  // namespace kiv::test_support
