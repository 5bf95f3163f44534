#include "harness/capture.h"

#include <iostream>
#include <mutex>
#include <streambuf>

namespace harness {
namespace {

thread_local std::string* t_sink = nullptr;

// Unbuffered on purpose: with no buffer of its own, every write reaches
// xsputn or overflow on the writing thread, which picks the destination.
class DispatchBuf final : public std::streambuf {
 public:
  explicit DispatchBuf(std::streambuf* real) : real_(real) {}

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (t_sink != nullptr) {
      t_sink->append(text, static_cast<std::size_t>(count));
      return count;
    }
    return real_->sputn(text, count);
  }

  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

  int sync() override { return t_sink != nullptr ? 0 : real_->pubsync(); }

 private:
  std::streambuf* real_;
};

void install_on(std::ostream& stream) {
  // Never freed: the streams are flushed at exit, after every static object
  // of this library may already be gone.
  stream.rdbuf(new DispatchBuf(stream.rdbuf()));
}

}  // namespace

void install_capture() {
  static std::once_flag once;
  std::call_once(once, [] {
    install_on(std::cout);
    install_on(std::cerr);
    install_on(std::clog);
  });
}

CaptureScope::CaptureScope(std::string& sink) : previous_(t_sink) {
  t_sink = &sink;
}

CaptureScope::~CaptureScope() {
  t_sink = previous_;
}

}  // namespace harness
