// The hand-over of finished cases from their threads to the thread that
// writes the report.
//
// Thread safety: push from any thread; pop from one thread only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "harness/run_state.h"

namespace harness {

class CompletionQueue {
 public:
  using Clock = std::chrono::steady_clock;

  void push(CompletedCase done) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(done));
    }
    ready_.notify_one();
  }

  // The oldest record; waits for one until `deadline` (for ever without
  // one). nullopt when the deadline passed first.
  std::optional<CompletedCase> pop_until(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    auto ready = [this] { return !queue_.empty(); };
    if (deadline) {
      if (!ready_.wait_until(lock, *deadline, ready))
        return std::nullopt;
    } else {
      ready_.wait(lock, ready);
    }
    CompletedCase done = std::move(queue_.front());
    queue_.pop_front();
    return done;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<CompletedCase> queue_;
};

}  // namespace harness
