// The last resort of a stop that cannot finish: the listener prints on one
// thread, and a reader that stops reading (a terminal paused with Ctrl-S, a
// pipe nobody drains) holds that thread in a write that no signal ends. A
// stop requested then would wait for as long as the reader does.
//
// The watchdog waits beside the listener for a stop to be asked for. If
// the listener has not finished `grace` later, it runs `clean_up` (the
// steps that keep others from counting on a listener that is gone: its
// `ready` and its registry row) and ends the process with status 0, as a
// clean stop does. It writes nothing first: the blocked output may be
// standard error's too. What was not yet printed is still unread in the
// spool, since a row is marked only after its line was written.
//
// Thread safety: one thread of its own; `stop_asked` and `clean_up` run on
// it and must be safe beside the listener's threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kiv {

class StopWatchdog {
 public:
  StopWatchdog(std::function<bool()> stop_asked, std::function<void()> clean_up,
               std::chrono::milliseconds grace);
  // The listener finished: the watchdog stands down and its thread ends.
  ~StopWatchdog();
  StopWatchdog(const StopWatchdog&) = delete;
  StopWatchdog& operator=(const StopWatchdog&) = delete;

 private:
  void watch(std::stop_token token);

  std::function<bool()> stop_asked_;
  std::function<void()> clean_up_;
  std::chrono::milliseconds grace_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

}  // namespace kiv
