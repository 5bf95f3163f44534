/*
 * Saves the variable's UTF-16 text before changing it; the destructor sets that text again, or
 * passes null to remove a variable that was absent.
 */
#include <windows.h>

#include <stdexcept>

#include "os/wide_text_windows.h"
#include "support/scoped_env.h"

namespace kiv::test_support {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  const std::wstring wide_name = widen(name_);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size > 0) {
    std::wstring old(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), old.data(), size);
    // The first call counts the terminator and the second does not: "ab" gives size 3, then length
    // 2, and the resize drops the extra character.
    old.resize(length < size ? length : 0);
    previous_ = std::move(old);
  } else if (GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
    previous_.emplace();  // present and empty
  }
  const std::wstring wide_value = value ? widen(*value) : std::wstring();
  // Only a failed set throws; a failed removal is let pass.
  if (!SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr) && value)
    throw std::runtime_error("cannot change environment variable " + name_);
}

ScopedEnv::~ScopedEnv() {
  const std::wstring wide_name = widen(name_);
  SetEnvironmentVariableW(wide_name.c_str(), previous_ ? previous_->c_str() : nullptr);
}

}  // namespace kiv::test_support
