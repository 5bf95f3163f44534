#include <windows.h>

#include <stdexcept>
#include <string>

#include "support/child_process.h"

namespace kiv::test_support {

struct ChildProcess::Native {
  PROCESS_INFORMATION info{};
  bool released = false;

  void release() {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    released = true;
  }
};

namespace {

// The children sleep in a program of their own rather than in a copy of the
// test program, so that starting one costs no test framework start-up.
constexpr wchar_t kSleeperName[] = L"test_sleeper.exe";

// A child outlives any wait here; none takes longer than its lifetime.
constexpr DWORD kWaitLimitMs = 60'000;

std::wstring sleeper_path() {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0)
      throw std::runtime_error("cannot find the test program's own path");
    if (length < self.size()) {
      self.resize(length);
      break;
    }
    self.resize(self.size() * 2);
  }
  return self.substr(0, self.find_last_of(L"\\/") + 1) + kSleeperName;
}

PROCESS_INFORMATION start_sleeper(unsigned lifetime_seconds) {
  const std::wstring program = sleeper_path();
  std::wstring command = L"\"" + program + L"\" " + std::to_wstring(lifetime_seconds);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                      nullptr, nullptr, &startup, &info)) {
    throw std::runtime_error("cannot start the sleeper program (error " +
                             std::to_string(GetLastError()) + ")");
  }
  return info;
}

}  // namespace

ChildProcess::ChildProcess(unsigned lifetime_seconds)
    : native_(new Native{start_sleeper(lifetime_seconds)}) {}

ChildProcess::~ChildProcess() {
  if (native_->released)
    return;
  TerminateProcess(native_->info.hProcess, 0);
  WaitForSingleObject(native_->info.hProcess, kWaitLimitMs);
  native_->release();
}

std::uint32_t ChildProcess::pid() const {
  return native_->info.dwProcessId;
}

void ChildProcess::wait_until_exited() {
  WaitForSingleObject(native_->info.hProcess, kWaitLimitMs);
}

bool ChildProcess::has_ended() const {
  return native_->released || WaitForSingleObject(native_->info.hProcess, 0) == WAIT_OBJECT_0;
}

bool ChildProcess::wait_for_forced_end() {
  WaitForSingleObject(native_->info.hProcess, kWaitLimitMs);
  DWORD code = 0;
  const bool got = GetExitCodeProcess(native_->info.hProcess, &code);
  native_->release();
  return got && code == 1;
}

std::uint32_t own_pid() {
  return GetCurrentProcessId();
}

std::uint32_t dead_pid() {
  PROCESS_INFORMATION info = start_sleeper(0);
  WaitForSingleObject(info.hProcess, kWaitLimitMs);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  // Once nobody holds the process object it goes, and its id opens nothing
  // until the system hands it out again. Others may hold it for a moment
  // after its end (under Wine, for a few hundred milliseconds), so wait
  // until it has gone.
  for (int attempt = 0; attempt < 500; ++attempt) {
    const HANDLE held = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, info.dwProcessId);
    if (held == nullptr)
      return info.dwProcessId;
    CloseHandle(held);
    Sleep(20);
  }
  throw std::runtime_error("the id of an ended process still names one after 10 s");
}

}  // namespace kiv::test_support
