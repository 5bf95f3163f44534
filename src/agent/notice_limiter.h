// Notices about dropped input, at a rate a person can read: a hostile
// peer that sends thousands of broken frames a second must not bury the
// notices that matter, or fill a disk with standard error.
//
// Up to `burst` notices pass in each window; the rest are counted, and the
// count is said once when a later window opens (or at flush()).
//
// Thread safety: one thread at a time; the sink may be shared.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "agent/message_sink.h"

namespace kiv {

class NoticeLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // `about` names the notices in the count: "about dropped input".
  NoticeLimiter(MessageSink& sink, std::string about, std::size_t burst = 20,
                std::chrono::milliseconds window = std::chrono::seconds(1))
      : sink_(sink), about_(std::move(about)), burst_(burst), window_(window) {}

  void note(std::string_view text, Clock::time_point now = Clock::now());
  // Says how many were left out, if any.
  void flush();

 private:
  MessageSink& sink_;
  std::string about_;
  std::size_t burst_;
  std::chrono::milliseconds window_;
  Clock::time_point window_start_{};
  std::size_t in_window_ = 0;
  std::size_t left_out_ = 0;
};

}  // namespace kiv
