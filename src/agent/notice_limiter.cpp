/*
 * Forwards notices to the sink until the window's burst is spent, then only counts them.
 */
#include "agent/notice_limiter.h"

#include <string>

namespace kiv {

void NoticeLimiter::note(std::string_view text, Clock::time_point now) {
  if (now - window_start_ >= window_) {
    flush();
    window_start_ = now;
    in_window_ = 0;
  }
  if (in_window_ < burst_) {
    ++in_window_;
    sink_.note(text);
  } else {
    // With a burst of 20, 25 notices in one window leave 5 here.
    ++left_out_;
  }
}

void NoticeLimiter::flush() {
  if (left_out_ == 0)
    return;
  sink_.note(std::to_string(left_out_) + (left_out_ == 1 ? " more notice " : " more notices ") +
             about_ + " left out");
  left_out_ = 0;
}

}  // namespace kiv
