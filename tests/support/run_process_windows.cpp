/*
 * Starts a child with CreateProcessW on three pipes, feeds its input from a separate thread and
 * polls both output pipes without blocking until the child has ended and the pipes are closed.
 * run_process turns the UTF-8 arguments into one quoted command line and passes it to
 * run_command_line, which does the rest. Pipe handles start out not inheritable and are made so
 * only under inheritance_lock, around the start itself. The exit code is read after the pipes are
 * done.
 */
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "os/wide_text_windows.h"
#include "support/run_process.h"
#include "support/run_process_windows.h"

namespace kiv::test_support {
namespace {

// Owns one kernel handle and closes it when it goes; nullptr stands for none, so a moved-from or
// reset Handle tests false.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    reset();
    handle_ = std::exchange(other.handle_, nullptr);
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ != nullptr)
      CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

struct Pipe {
  Handle read;
  Handle write;
};

// Without security attributes neither end is inheritable; run_command_line marks just the three
// ends the child needs.
Pipe make_pipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 0))
    throw std::runtime_error("CreatePipe failed (error " + std::to_string(GetLastError()) + ")");
  return {Handle(read), Handle(write)};
}

std::wstring name_of(const std::wstring& entry) {
  // Entries such as "=C:=C:\dir" keep the current directory of each drive;
  // their name starts with the "=".
  return entry.substr(0, entry.find(L'=', 1));
}

bool same_name(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

// CreateProcessW with inheritance on hands over every inheritable handle of the process. Starts
// therefore take turns, or one child could hold another's write end and keep that pipe from
// ending. Other code that makes handles inheritable for a start has to hold this same mutex.
std::mutex& inheritance_lock() {
  static std::mutex lock;
  return lock;
}

std::wstring environment_block(const RunOptions& options) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1)
      entries.emplace_back(entry);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : options.env) {
    const std::wstring wide_name = widen(name);
    // Names are compared without regard to case, so a change to "path" replaces an existing "Path"
    // instead of adding a second entry.
    std::erase_if(entries, [&](const std::wstring& e) { return same_name(name_of(e), wide_name); });
    if (value)
      entries.push_back(wide_name + L"=" + widen(*value));
  }
  // Windows expects the block sorted by name, ignoring case.
  std::ranges::stable_sort(entries, [](const std::wstring& a, const std::wstring& b) {
    const std::wstring x = name_of(a), y = name_of(b);
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
  });
  // Each entry ends in a zero and one more zero ends the block: A=1 and B=2 become A=1\0B=2\0\0.
  // An empty block still needs two zeros, hence the extra one.
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  if (entries.empty())
    block += L'\0';
  return block;
}

namespace {

// Reads what the pipe holds without waiting; closes it at its end. True when
// anything happened.
bool drain(Handle& pipe, std::string& into) {
  if (!pipe)
    return false;
  DWORD available = 0;
  if (!PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &available, nullptr)) {
    pipe.reset();  // the child's end is closed and everything was read
    return true;
  }
  if (available == 0)
    return false;
  char buffer[65536];
  DWORD got = 0;
  // Asks for no more than the peek found, so the read does not wait.
  if (!ReadFile(pipe.get(), buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) {
    pipe.reset();
    return true;
  }
  into.append(buffer, got);
  return true;
}

}  // namespace

// Quotes one argument so that the C runtime splits it back unchanged. Text without blanks or
// quotes passes as it is, backslashes included; an empty argument becomes "" so that it is not
// lost.
std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(argument);
  // Backslashes are literal except before a quote, where each pair gives
  // one and an odd one escapes the quote.
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Doubles the backslashes before the quote and adds one to escape it: one backslash and a
      // quote become three backslashes and a quote.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // Trailing backslashes stand before the closing quote, so they are doubled to keep it from being
  // escaped.
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

// The command line is taken by value because CreateProcessW may write into the buffer it is given.
RunResult run_command_line(const std::wstring& program, std::wstring command_line,
                           const RunOptions& options) {
  Pipe in = make_pipe();
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  if (options.stdout_unread)
    out.read.reset();
  std::wstring environment = environment_block(options);

  PROCESS_INFORMATION info{};
  {
    std::lock_guard lock(inheritance_lock());
    for (const Handle* end : {&in.read, &out.write, &err.write})
      SetHandleInformation(end->get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read.get();
    startup.hStdOutput = out.write.get();
    startup.hStdError = err.write.get();
    const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS,
                                        environment.data(), nullptr, &startup, &info);
    // Read before the handles are closed, as those calls may change the last error.
    const DWORD error = GetLastError();
    // Closed while the lock is still held, so the next start finds no inheritable ends left.
    // Without this the parent's own write ends would also keep drain() from seeing the end.
    in.read.reset();
    out.write.reset();
    err.write.reset();
    if (!started) {
      throw std::runtime_error("cannot start " + narrow_lossy(program) + " (error " +
                               std::to_string(error) + ")");
    }
  }
  Handle process(info.hProcess);
  CloseHandle(info.hThread);

  // The input goes in from a thread of its own: a write blocks while the
  // child does not read, and ends with an error once the child is gone.
  std::thread writer;
  if (options.stdin_text && !options.stdin_text->empty()) {
    // The thread refers to the caller's text but owns the pipe end, which closes with it and so
    // gives the child its end of input.
    writer = std::thread([&input = *options.stdin_text, pipe = std::move(in.write)] {
      std::size_t written = 0;
      while (written < input.size()) {
        DWORD sent = 0;
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(input.size() - written, 65536));
        if (!WriteFile(pipe.get(), input.data() + written, chunk, &sent, nullptr))
          break;
        written += sent;
      }
    });
  } else {
    in.write.reset();
  }

  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  // A killed child's own children may keep the pipes open; stop reading a
  // while after the kill all the same.
  const auto give_up = deadline + std::chrono::seconds(5);
  for (;;) {
    // The single | makes both pipes be drained in each round; || would skip standard error
    // whenever standard output had something.
    const bool progressed = drain(out.read, result.out) | drain(err.read, result.err);
    const bool ended = WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
    if (ended && !out.read && !err.read)
      break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline && !result.timed_out) {
      result.timed_out = true;
      TerminateProcess(process.get(), 1);
    }
    if (now >= give_up)
      break;
    // Sleeps only after a round that brought nothing, so steady output is read without delay.
    if (!progressed)
      Sleep(1);
  }
  // TerminateProcess returns before the child is gone, so its end is awaited, for 10 seconds at
  // most, before the exit code is asked for.
  WaitForSingleObject(process.get(), 10'000);
  // The thread reads options.stdin_text by reference, so it has to finish before this function
  // returns.
  if (writer.joinable())
    writer.join();
  DWORD code = 0;
  // A child killed at the deadline reports 1, the code given to TerminateProcess; term_signal
  // stays 0 here.
  if (GetExitCodeProcess(process.get(), &code))
    result.exit_code = static_cast<int>(code);
  return result;
}

RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options) {
  if (argv.empty())
    throw std::runtime_error("run_process needs a program");
  std::wstring program = widen(argv.front());
  // Only the program has its slashes turned; the other arguments keep theirs. {"bin/t.exe", "a b"}
  // gives bin\t.exe "a b".
  std::ranges::replace(program, L'/', L'\\');
  std::wstring command_line = quote_argument(program);
  for (std::size_t i = 1; i < argv.size(); ++i)
    command_line += L' ' + quote_argument(widen(argv[i]));
  return run_command_line(program, std::move(command_line), options);
}

}  // namespace kiv::test_support
