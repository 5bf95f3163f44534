#include "mcp/line_pump.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace kiv::mcp {
namespace {

// A client that writes faster than calls finish waits for us here instead
// of filling memory with lines.
constexpr std::size_t kMaxQueued = 16;

}  // namespace

struct LinePump::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<ProtocolLine> lines;
  bool ended = false;
  bool closed = false;  // the pump is gone: nothing more is watched or queued
  std::thread reader;
};

LinePump::LinePump(std::FILE* in, std::size_t max_line, Watch watch)
    : shared_(std::make_shared<Shared>()) {
  shared_->reader = std::thread([shared = shared_, in, max_line, watch = std::move(watch)] {
    LineReader reader(in, max_line);
    while (auto line = reader.next()) {
      std::unique_lock lock(shared->mutex);
      // Watched under the lock, so that no watch starts once the pump, and
      // whatever the watch reaches, is gone.
      if (shared->closed)
        continue;
      if (watch)
        watch(*line);
      shared->changed.wait(lock,
                           [&] { return shared->lines.size() < kMaxQueued || shared->closed; });
      if (shared->closed)
        continue;
      shared->lines.push_back(std::move(*line));
      shared->changed.notify_all();
    }
    const std::lock_guard lock(shared->mutex);
    shared->ended = true;
    shared->changed.notify_all();
  });
}

LinePump::~LinePump() {
  bool ended = false;
  {
    const std::lock_guard lock(shared_->mutex);
    ended = shared_->ended;
    shared_->closed = true;
    shared_->lines.clear();
    shared_->changed.notify_all();
  }
  if (ended)
    shared_->reader.join();
  else
    shared_->reader.detach();
}

LinePump::Wait LinePump::next_within(std::chrono::milliseconds timeout, ProtocolLine& line) {
  std::unique_lock lock(shared_->mutex);
  if (!shared_->changed.wait_for(lock, timeout,
                                 [&] { return !shared_->lines.empty() || shared_->ended; }))
    return Wait::TimedOut;
  if (shared_->lines.empty())
    return Wait::Ended;
  line = std::move(shared_->lines.front());
  shared_->lines.pop_front();
  shared_->changed.notify_all();
  return Wait::Line;
}

}  // namespace kiv::mcp
