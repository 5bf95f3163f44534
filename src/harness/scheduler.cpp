/*
 * Runs the selected cases on worker threads, at most config.threads at a time, and reports from
 * the calling thread. run() fills free places through start(), takes a result from the queue in
 * wait_for_next(), joins that case's thread and passes the result to the finished event. Workers
 * only run their case and push its result, so running_, status_ and failed_ belong to the calling
 * thread and need no lock. After a failed event, or a failed case under fail_fast, nothing new
 * starts.
 */
#include "harness/scheduler.h"

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "harness/completion_queue.h"
#include "harness/run_case.h"
#include "os/runtime.h"

namespace harness {
namespace {

using Clock = CompletionQueue::Clock;

struct Running {
  const TestDesc* desc;
  std::thread thread;  // not joinable when the case ran on the calling thread
  Clock::time_point warn_at;
  bool warned = false;
};

class Scheduler {
 public:
  Scheduler(const std::vector<SelectedCase>& cases, const ScheduleConfig& config,
            const RunEvents& events)
      : cases_(cases), config_(config), events_(events) {}

  IoResult run() {
    // Keeps going until running_ is empty even when no more may start, because destroying a
    // joinable std::thread terminates the process.
    while (!running_.empty() || (may_start() && next_ < cases_.size())) {
      while (may_start() && running_.size() < config_.threads && next_ < cases_.size()) {
        start(next_++);
      }
      // Reached when the starting event failed with no other case running; there is then no result
      // to wait for.
      if (running_.empty())
        break;
      CompletedCase done = wait_for_next();
      auto found = running_.find(done.id);
      if (found->second.thread.joinable())
        found->second.thread.join();
      running_.erase(found);
      // The result is read here, before done is moved into the event.
      if (config_.fail_fast && is_failure(done.result))
        failed_ = true;
      emit([&] { return events_.finished(std::move(done)); });
    }
    return status_;
  }

 private:
  bool may_start() const { return status_ && !failed_; }

  // Calls an event unless an earlier one failed.
  template <typename F>
  void emit(F&& event) {
    if (status_)
      status_ = event();
  }

  void start(std::size_t id) {
    const SelectedCase& selected = cases_[id];
    const TestDesc& desc = selected.test->desc;
    emit([&] { return events_.starting(desc); });
    if (!status_)
      return;
    // The entry must exist before a result is pushed, since run() uses the lookup by id without
    // checking it.
    Running& running = running_[id];
    running.desc = &desc;
    running.warn_at = Clock::now() + config_.warn_after;
    if (selected.ignore || config_.force_ignore) {
      // An ignored case passes through the queue like the others and holds a place until it is
      // popped.
      queue_.push(CompletedCase{.id = id, .desc = &desc, .result = CaseResult::kIgnored});
      return;
    }
    try {
      running.thread = std::thread([this, id, test = selected.test] {
        kiv::set_current_thread_name(test->desc.name);
        queue_.push(run_case(id, test->desc, test->fn, config_.capture, time_limits()));
      });
    } catch (const std::system_error&) {
      // Out of threads: the case still runs, on this thread.
      queue_.push(run_case(id, desc, selected.test->fn, config_.capture, time_limits()));
    }
  }

  CompletedCase wait_for_next() {
    for (;;) {
      auto done = queue_.pop_until(next_warning());
      for (auto& [id, running] : running_) {
        // A case whose result has just been taken gets no notice, and warned limits the others to
        // one each.
        if (!running.warned && config_.threads > 1 && running.warn_at <= Clock::now() &&
            !(done && done->id == id)) {
          running.warned = true;
          emit([&] { return events_.long_running(*running.desc); });
        }
      }
      if (done)
        return std::move(*done);
    }
  }

  // When the next notice of a long-running case is due; only with several
  // threads, where a silent hang would otherwise go unnoticed.
  std::optional<Clock::time_point> next_warning() const {
    std::optional<Clock::time_point> earliest;
    if (config_.threads <= 1 || !status_)
      return earliest;
    for (const auto& [id, running] : running_) {
      // With notices due at 45 and 60 seconds this gives 45; once that case has been warned, it
      // gives 60.
      if (!running.warned && (!earliest || running.warn_at < *earliest)) {
        earliest = running.warn_at;
      }
    }
    return earliest;
  }

  const TimeOptions* time_limits() const {
    return config_.time_limits ? &*config_.time_limits : nullptr;
  }

  const std::vector<SelectedCase>& cases_;
  const ScheduleConfig& config_;
  const RunEvents& events_;
  CompletionQueue queue_;
  std::map<std::size_t, Running> running_;  // by id: notices come in start order
  std::size_t next_ = 0;
  IoResult status_;
  bool failed_ = false;  // a case failed under fail_fast
};

}  // namespace

IoResult run_cases(const std::vector<SelectedCase>& cases, const ScheduleConfig& config,
                   const RunEvents& events) {
  return Scheduler(cases, config, events).run();
}

}  // namespace harness
