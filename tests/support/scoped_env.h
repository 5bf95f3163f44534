// Test support: a scoped change to one variable of this process's
// environment, for the few tests that read the environment on purpose.
//
// Platform layer: scoped_env_posix.cpp (setenv, bytes), scoped_env_windows.cpp
// (SetEnvironmentVariableW, which the code under test reads; the UTF-8 value
// is converted).
//
// Thread safety: changes the process environment and races with any thread
// that reads it; use from the test's own thread while no other runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kiv::test_support {

// Sets (a value) or unsets (nullopt) one variable of this process; the
// destructor puts back what was there before, including its absence.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // The platform's own text (bytes on POSIX, UTF-16 on Windows), so that
  // the earlier value comes back exactly, even when it is not UTF-8.
  using NativeText = std::filesystem::path::string_type;

  std::string name_;
  std::optional<NativeText> previous_;
};

}  // namespace kiv::test_support
