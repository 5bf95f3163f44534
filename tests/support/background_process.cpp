/*
 * Gathers a child's output for tests that wait on it: bytes arrive through append,
 * mark_outputs_closed ends the stream, and both wake the waits, which look again under the mutex
 * they share with the snapshots.
 */
#include "support/background_process.h"

#include <algorithm>
#include <sstream>

namespace kiv::test_support {

void BackgroundProcess::append(bool to_out, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  (to_out ? out_ : err_).append(bytes);
  changed_.notify_all();
}

void BackgroundProcess::mark_outputs_closed() {
  std::lock_guard lock(mutex_);
  outputs_closed_ = true;
  changed_.notify_all();
}

// ready runs with mutex_ held, so it must read out_ and err_ directly; out() would lock again.
// Closed outputs end the wait early, and the last ready() then decides the answer.
template <typename Ready>
bool BackgroundProcess::wait_until(std::chrono::milliseconds limit, Ready ready) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return ready() || outputs_closed_; }) && ready();
}

bool BackgroundProcess::wait_for_out_lines(std::size_t count, std::chrono::milliseconds limit) {
  return wait_until(limit, [&] {
    return static_cast<std::size_t>(std::count(out_.begin(), out_.end(), '\n')) >= count;
  });
}

bool BackgroundProcess::wait_for_err(const std::string& text, std::chrono::milliseconds limit) {
  return wait_until(limit, [&] { return err_.find(text) != std::string::npos; });
}

std::string BackgroundProcess::out() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string BackgroundProcess::err() const {
  std::lock_guard lock(mutex_);
  return err_;
}

std::vector<std::string> BackgroundProcess::out_lines() const {
  std::vector<std::string> lines;
  std::istringstream text(out());
  for (std::string line; std::getline(text, line);) {
    // getline reaches the end of the text only on a line without its line feed: "a\nb" gives just
    // "a".
    if (!text.eof())
      lines.push_back(line);
  }
  return lines;
}

}  // namespace kiv::test_support
