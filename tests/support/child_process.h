// Test support: real processes for the liveness probes.
//
// ChildProcess forks a child that sleeps and then exits by itself (so a
// failed test never leaves it behind for long); the destructor kills and
// reaps it if it is still there. dead_pid() gives the id of a child that has
// exited and been reaped, which names no process for a while after.
//
// The child is forked without exec; it runs only async-signal-safe calls.
//
// Thread safety: none; fork from a test while it runs on one thread.
#pragma once

#include <cstdint>
#include <optional>

namespace kiv::test_support {

class ChildProcess {
 public:
  // The child sleeps at most `lifetime_seconds`, then exits with status 0.
  explicit ChildProcess(unsigned lifetime_seconds = 30);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  std::uint32_t pid() const { return pid_; }

  // Waits for the child to end but leaves it unreaped: a zombie.
  void wait_until_exited();

  // Waits for the child to end and reaps it. Its termination signal, or
  // nullopt when it exited normally.
  std::optional<int> wait_for_signal();

 private:
  std::uint32_t pid_ = 0;
  bool reaped_ = false;
};

std::uint32_t dead_pid();

}  // namespace kiv::test_support
