// Test support: a stdio stream (FILE*) whose writes the test captures, for
// code that writes to standard output or standard error.
//
//   CapturedStream out;
//   MessageSink sink(out.file(), ...);
//   ASSERT_TRUE(out.wait_for_lines(3, 5s));
//
// Platform layer: captured_stream_posix.cpp (glibc's fopencookie: each
// write reaches the capture as it is made, and a hook may see it first),
// captured_stream_windows.cpp (a temporary file read back after a flush;
// no hook, since the C runtime has no stream of the caller's own).
//
// Thread safety: writes may come from any thread (stdio locks the stream);
// text() and the waits may be called from any other.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kiv::test_support {

class CapturedStream {
 public:
  // `hook` gets each chunk before it is captured, and may act meanwhile;
  // false fails the write. POSIX only: on Windows a hook is a fatal stop
  // of the test program, and the tests that need one are left out there.
  using Hook = std::function<bool(std::string_view)>;

  explicit CapturedStream(Hook hook = {});
  ~CapturedStream();
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  std::FILE* file() const { return file_; }

  std::string text() const;
  std::size_t lines() const;
  bool wait_for_lines(std::size_t count, std::chrono::milliseconds limit);
  bool wait_for(std::string_view part, std::chrono::milliseconds limit);

 private:
  struct Capture;
  std::unique_ptr<Capture> capture_;
  std::FILE* file_ = nullptr;
};

}  // namespace kiv::test_support
