// A wake-up between threads: one side rings when there is something to
// look at, the other waits for a ring or a time-out. Rings while nobody
// waits are kept (once), so none is missed.
//
// Thread safety: any thread may ring; one thread waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kiv {

class Doorbell {
 public:
  void ring() {
    {
      std::lock_guard lock(mutex_);
      rung_ = true;
    }
    bell_.notify_one();
  }

  // True when rung (since the last wait that returned true).
  bool wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const bool rung = bell_.wait_for(lock, timeout, [this] { return rung_; });
    rung_ = false;
    return rung;
  }

 private:
  std::mutex mutex_;
  std::condition_variable bell_;
  bool rung_ = false;
};

}  // namespace kiv
