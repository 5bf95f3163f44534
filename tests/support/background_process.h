// Test support: a child process that runs beside the test, such as a
// listening agent, whose standard output and standard error the test reads
// while it runs, and which the test may signal or kill.
//
//   BackgroundProcess listener({MURL_EXE, "listen", "alice"}, home.child_env());
//   ASSERT_TRUE(listener.wait_for_err("listening as alice", 10s));
//   ... listener.out_lines() ...
//
// Both outputs are collected by a thread of the object's own into strings.
// Every wait is bounded; the destructor kills and reaps a child that is
// still there, so a failing test leaves no process behind.
//
// Platform layer: background_process_posix.cpp (posix_spawn, signals),
// background_process_windows.cpp (CreateProcessW; a signal ends the child
// at once, with exit code 128 + the signal's number, as a fatal signal
// shows on POSIX); background_process.cpp holds what both share.
//
// Thread safety: the waits and snapshots may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::test_support {

// SIGKILL, which the C runtime of Windows does not name.
inline constexpr int kKillSignal = 9;

class BackgroundProcess {
 public:
  // Starts argv[0] (a path) with `argv` and this process's environment
  // changed by `env` (a value sets, nullopt removes). Standard input is
  // /dev/null. Throws std::runtime_error when it cannot start.
  BackgroundProcess(const std::vector<std::string>& argv,
                    const std::map<std::string, std::optional<std::string>>& env);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  std::uint32_t pid() const { return pid_; }

  // True once standard output holds at least `count` complete lines.
  bool wait_for_out_lines(std::size_t count, std::chrono::milliseconds limit);
  // True once standard error holds `text`.
  bool wait_for_err(const std::string& text, std::chrono::milliseconds limit);

  std::string out() const;
  std::string err() const;
  // The complete lines of standard output so far, without line feeds.
  std::vector<std::string> out_lines() const;

  void signal(int number);
  // Stops the child as SIGSTOP does and returns once every one of its
  // threads has stopped: a signal alone is only on its way when kill()
  // returns, and a thread still running may take one more frame. False
  // when it ended instead, did not stop within `limit`, or the platform
  // cannot stop another process.
  bool freeze(std::chrono::milliseconds limit);

  // Waits for the child to end and reaps it: its exit status, or 128 + the
  // signal that ended it; absent when it is still running after `limit`.
  // Once it has ended, its output has been collected too.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);

 private:
  // Collects both outputs until they end (or a bound passes), then marks
  // them closed.
  void collect(std::intptr_t out, std::intptr_t err);
  void append(bool to_out, std::string_view bytes);
  void mark_outputs_closed();
  template <typename Ready>
  bool wait_until(std::chrono::milliseconds limit, Ready ready);

  std::uint32_t pid_ = 0;
  std::intptr_t process_ = 0;  // Windows: the process handle until it ended
  std::optional<int> status_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  bool outputs_closed_ = false;
  std::thread collector_;
};

}  // namespace kiv::test_support
