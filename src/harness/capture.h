// Capture of what a case writes to std::cout, std::cerr and std::clog.
//
// install_capture() puts, once, a dispatching buffer behind each of the
// three streams. While a CaptureScope is alive on a thread, what that thread
// writes to them is appended to the scope's text, in the order written;
// everything else passes straight through to the real stream. So cases
// running at the same time never see each other's output, and the harness's
// own writes are never caught.
//
// Writes through C stdio (printf) or straight to the file descriptors are
// not captured.
//
// Thread safety: install_capture may be called from any thread, any number
// of times. Each thread's scope is its own.
#pragma once

#include <string>

namespace harness {

void install_capture();

class CaptureScope {
 public:
  // `sink` must outlive the scope and be touched by no other thread meanwhile.
  explicit CaptureScope(std::string& sink);
  ~CaptureScope();
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;

 private:
  std::string* previous_;
};

}  // namespace harness
