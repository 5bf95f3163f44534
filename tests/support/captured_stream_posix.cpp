/*
 * Captures a stdio stream in memory through fopencookie. When stdio hands over a chunk,
 * Capture::write() appends it under the mutex and wakes the waits, which test the text under that
 * same mutex.
 */
#include <stdio.h>
#include <sys/types.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "support/captured_stream.h"

namespace kiv::test_support {

struct CapturedStream::Capture {
  Hook hook;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::string text;

  ssize_t write(std::string_view chunk) {
    // The hook runs before the lock is taken, so it may call text() or block without holding up
    // readers. A chunk it refuses never enters the text.
    if (hook && !hook(chunk))
      return -1;
    std::lock_guard lock(mutex);
    text.append(chunk);
    changed.notify_all();
    return static_cast<ssize_t>(chunk.size());
  }
};

namespace {

std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

CapturedStream::CapturedStream(Hook hook) : capture_(std::make_unique<Capture>()) {
  capture_->hook = std::move(hook);
  cookie_io_functions_t io{};
  io.write = [](void* capture, const char* data, size_t size) -> ssize_t {
    return static_cast<Capture*>(capture)->write(std::string_view(data, size));
  };
  // The stream keeps this raw pointer, so the Capture must stay at one address until fclose.
  file_ = fopencookie(capture_.get(), "w", io);
  if (file_ == nullptr)
    throw std::runtime_error("fopencookie failed");
}

CapturedStream::~CapturedStream() {
  // Closing flushes what stdio still buffers through write(), which needs the Capture; members are
  // destroyed only after this body.
  std::fclose(file_);
}

std::string CapturedStream::text() const {
  std::lock_guard lock(capture_->mutex);
  return capture_->text;
}

std::size_t CapturedStream::lines() const {
  return count_lines(text());
}

bool CapturedStream::wait_for_lines(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(capture_->mutex);
  return capture_->changed.wait_for(lock, limit,
                                    [&] { return count_lines(capture_->text) >= count; });
}

bool CapturedStream::wait_for(std::string_view part, std::chrono::milliseconds limit) {
  std::unique_lock lock(capture_->mutex);
  return capture_->changed.wait_for(lock, limit,
                                    [&] { return capture_->text.find(part) != std::string::npos; });
}

}  // namespace kiv::test_support
