// Test support: a stdio stream (FILE*) whose writes the test captures, for
// code that writes to standard output or standard error. A hook sees each
// write first and may act meanwhile or make the write fail. Built on glibc's
// fopencookie.
//
//   CapturedStream out;
//   MessageSink sink(out.file(), ...);
//   ASSERT_TRUE(out.wait_for_lines(3, 5s));
//
// Thread safety: writes may come from any thread (stdio locks the stream);
// text() and the waits may be called from any other.
#pragma once

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace kiv::test_support {

class CapturedStream {
 public:
  // `hook` gets each chunk before it is captured; false fails the write.
  using Hook = std::function<bool(std::string_view)>;

  explicit CapturedStream(Hook hook = {}) : hook_(std::move(hook)) {
    cookie_io_functions_t io{};
    io.write = [](void* self, const char* data, size_t size) -> ssize_t {
      return static_cast<CapturedStream*>(self)->write(std::string_view(data, size));
    };
    file_ = fopencookie(this, "w", io);
  }
  ~CapturedStream() { std::fclose(file_); }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  std::FILE* file() const { return file_; }

  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  std::size_t lines() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n'));
  }

  bool wait_for_lines(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n')) >= count;
    });
  }
  bool wait_for(std::string_view part, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return text_.find(part) != std::string::npos; });
  }

 private:
  ssize_t write(std::string_view chunk) {
    if (hook_ && !hook_(chunk))
      return -1;
    std::lock_guard lock(mutex_);
    text_.append(chunk);
    changed_.notify_all();
    return static_cast<ssize_t>(chunk.size());
  }

  Hook hook_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::FILE* file_;
};

}  // namespace kiv::test_support
