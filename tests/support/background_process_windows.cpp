#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "os/wide_text_windows.h"
#include "support/background_process.h"
#include "support/run_process_windows.h"

namespace kiv::test_support {
namespace {

using namespace std::chrono_literals;

HANDLE native(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Reads what the pipe holds without waiting; closes it at its end. True
// when anything happened.
bool drain(HANDLE& pipe, std::string& into) {
  if (pipe == nullptr)
    return false;
  DWORD available = 0;
  char buffer[65536];
  DWORD got = 0;
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) ||
      (available > 0 &&
       !ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr))) {
    CloseHandle(pipe);  // the child's end is closed and everything was read
    pipe = nullptr;
    return true;
  }
  into.assign(buffer, got);
  return got > 0;
}

}  // namespace

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::optional<std::string>>& env) {
  if (argv.empty())
    throw std::runtime_error("BackgroundProcess needs a program");
  std::wstring program = widen(argv.front());
  std::ranges::replace(program, L'/', L'\\');
  std::wstring command_line = quote_argument(program);
  for (std::size_t i = 1; i < argv.size(); ++i)
    command_line += L' ' + quote_argument(widen(argv[i]));
  std::wstring environment = environment_block({.env = env});

  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, nullptr, 0))
    throw std::runtime_error("CreatePipe failed");
  if (!CreatePipe(&err_read, &err_write, nullptr, 0)) {
    CloseHandle(out_read);
    CloseHandle(out_write);
    throw std::runtime_error("CreatePipe failed");
  }
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  PROCESS_INFORMATION info{};
  BOOL started = FALSE;
  DWORD error = 0;
  {
    std::lock_guard lock(inheritance_lock());
    for (HANDLE end : {input, out_write, err_write})
      SetHandleInformation(end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, environment.data(),
                             nullptr, &startup, &info);
    error = GetLastError();
    for (HANDLE end : {input, out_write, err_write})
      CloseHandle(end);
  }
  if (!started) {
    CloseHandle(out_read);
    CloseHandle(err_read);
    throw std::runtime_error("cannot start " + argv.front() + " (error " + std::to_string(error) +
                             ")");
  }
  CloseHandle(info.hThread);
  pid_ = info.dwProcessId;
  process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  collector_ = std::thread([this, o = reinterpret_cast<std::intptr_t>(out_read),
                            e = reinterpret_cast<std::intptr_t>(err_read)] { collect(o, e); });
}

BackgroundProcess::~BackgroundProcess() {
  if (!status_) {
    signal(kKillSignal);
    wait_exit(30s);
  }
  // The child is gone, so its pipes are at their end, unless it left a
  // descendant holding them: the collector gives up on its own then.
  collector_.join();
  if (process_ != 0)
    CloseHandle(native(process_));
}

void BackgroundProcess::collect(std::intptr_t out, std::intptr_t err) {
  HANDLE pipes[2] = {native(out), native(err)};
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  std::string chunk;
  while ((pipes[0] != nullptr || pipes[1] != nullptr) &&
         std::chrono::steady_clock::now() < give_up) {
    bool progressed = false;
    for (int i = 0; i < 2; ++i) {
      chunk.clear();
      progressed |= drain(pipes[i], chunk);
      if (!chunk.empty())
        append(i == 0, chunk);
    }
    if (!progressed)
      Sleep(2);
  }
  for (HANDLE pipe : pipes) {
    if (pipe != nullptr)
      CloseHandle(pipe);
  }
  mark_outputs_closed();
}

void BackgroundProcess::signal(int number) {
  // Windows has no signal to send another process: the child ends at once,
  // with the exit code a fatal signal gives on POSIX.
  if (!status_)
    TerminateProcess(native(process_), static_cast<UINT>(128 + number));
}

bool BackgroundProcess::freeze(std::chrono::milliseconds) {
  // No tests that freeze a child run here: Windows offers no documented
  // way to stop another process as a whole.
  return false;
}

std::optional<int> BackgroundProcess::wait_exit(std::chrono::milliseconds limit) {
  if (!status_) {
    if (WaitForSingleObject(native(process_), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
      return std::nullopt;
    DWORD code = 0;
    status_ = GetExitCodeProcess(native(process_), &code) ? static_cast<int>(code) : -1;
    // As reaping does on POSIX: while a handle stays open, the ended
    // process still counts as alive to the core's probe.
    CloseHandle(native(process_));
    process_ = 0;
  }
  // What the child wrote before it ended is collected before anyone looks.
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(5), [&] { return outputs_closed_; });
  return status_;
}

}  // namespace kiv::test_support
