// Test support: real processes for the liveness probes.
//
// ChildProcess starts a child that sleeps and then exits by itself (so a
// failed test never leaves it behind for long); the destructor ends it if it
// is still there and releases it. dead_pid() gives the id of a process that
// has ended and been released, which names no process for a while after.
//
// Platform layer: child_process_posix.cpp forks without exec (the child
// runs only async-signal-safe calls); child_process_windows.cpp starts the
// small sleeper program built beside the test programs, with CreateProcessW,
// since a Windows process id only means something for a real process.
//
// Thread safety: none; start children from the test's own thread.
#pragma once

#include <cstdint>
#include <memory>

namespace kiv::test_support {

class ChildProcess {
 public:
  // The child sleeps at most `lifetime_seconds`, then exits with status 0.
  // Throws std::runtime_error when it cannot be started.
  explicit ChildProcess(unsigned lifetime_seconds = 30);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  std::uint32_t pid() const;

  // Waits for the child to end but keeps hold of it, so its id still names
  // it: unreaped on POSIX, its handle still open on Windows.
  void wait_until_exited();

  // Whether the child has ended, told at once and without releasing it.
  bool has_ended() const;

  // Waits for the child to end and releases it. True when it was ended by
  // force (SIGKILL on POSIX, TerminateProcess's exit code 1 on Windows), false
  // when it exited by itself.
  bool wait_for_forced_end();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

// The id of this test process, which stays alive for the whole test.
std::uint32_t own_pid();

std::uint32_t dead_pid();

}  // namespace kiv::test_support
