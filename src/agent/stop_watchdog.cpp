#include "agent/stop_watchdog.h"

#include <cstdlib>

#include "os/stop_signal.h"

namespace kiv {

StopWatchdog::StopWatchdog(std::function<bool()> stop_asked, std::function<void()> clean_up,
                           std::chrono::milliseconds grace)
    : stop_asked_(std::move(stop_asked)),
      clean_up_(std::move(clean_up)),
      grace_(grace),
      thread_([this](std::stop_token token) { watch(std::move(token)); }) {}

StopWatchdog::~StopWatchdog() {
  thread_.request_stop();
  thread_.join();
}

void StopWatchdog::watch(std::stop_token token) {
  // Nothing notifies the condition: the waits end by time or by the stop
  // token, which the destructor sets.
  const auto never = [] { return false; };
  std::unique_lock lock(mutex_);
  while (!stop_asked_()) {
    wake_.wait_for(lock, token, kStopFlagPoll, never);
    if (token.stop_requested())
      return;
  }
  // The stop was asked for: the listener has `grace` to finish by itself.
  wake_.wait_for(lock, token, grace_, never);
  if (token.stop_requested())
    return;
  clean_up_();
  // Not exit(): its destructors and flushes would wait on the very output
  // that holds the listener.
  std::_Exit(0);
}

}  // namespace kiv
