/*
 * Captures a stdio stream in a temporary file of its own. Each look at the text flushes the stream
 * and reads the whole file again, and the waits repeat such looks through poll_until(), as nothing
 * signals a new write.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/captured_stream.h"

namespace kiv::test_support {

namespace fs = std::filesystem;

struct CapturedStream::Capture {
  fs::path path;
};

namespace {

using namespace std::chrono_literals;

fs::path unique_temporary_file() {
  // The process id separates test programs running at once and the counter separates streams
  // within one: process 1234 gets kiv-captured-1234-0.txt, then kiv-captured-1234-1.txt.
  static std::atomic<unsigned> counter{0};
  return fs::temp_directory_path() / ("kiv-captured-" + std::to_string(GetCurrentProcessId()) +
                                      "-" + std::to_string(counter.fetch_add(1)) + ".txt");
}

template <typename Ready>
bool poll_until(std::chrono::milliseconds limit, Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The check comes before the deadline, so even a limit of zero gets one look.
    if (ready())
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace

CapturedStream::CapturedStream(Hook hook) : capture_(std::make_unique<Capture>()) {
  if (hook) {
    std::fputs("CapturedStream: hooks need fopencookie, which Windows lacks\n", stderr);
    std::abort();
  }
  capture_->path = unique_temporary_file();
  // Binary mode here and in text() keeps newlines untranslated, so the text read back has the
  // bytes that were written.
  file_ = _wfopen(capture_->path.c_str(), L"wb");
  if (file_ == nullptr)
    throw std::runtime_error("cannot create " + capture_->path.string());
}

CapturedStream::~CapturedStream() {
  // Windows does not remove a file this stream still holds open, so closing comes first. The
  // error_code keeps a failed removal from throwing out of the destructor.
  std::fclose(file_);
  std::error_code ignored;
  fs::remove(capture_->path, ignored);
}

std::string CapturedStream::text() const {
  // The flush makes every write made so far part of the file.
  std::fflush(file_);
  std::string text;
  std::FILE* in = _wfopen(capture_->path.c_str(), L"rb");
  if (in == nullptr)
    return text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
    text.append(buffer, got);
  std::fclose(in);
  return text;
}

std::size_t CapturedStream::lines() const {
  const std::string all = text();
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n'));
}

bool CapturedStream::wait_for_lines(std::size_t count, std::chrono::milliseconds limit) {
  return poll_until(limit, [&] { return lines() >= count; });
}

bool CapturedStream::wait_for(std::string_view part, std::chrono::milliseconds limit) {
  return poll_until(limit, [&] { return text().find(part) != std::string::npos; });
}

}  // namespace kiv::test_support
