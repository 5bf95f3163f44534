// Protocol lines read on a thread of their own, so that a line that comes
// while a call is under way (a cancellation) is seen at once rather than
// after the call. Each line is shown to `watch` on the reading thread as it
// arrives, then queued for next_within(); a few lines at most are held.
//
// Thread safety: next_within() from one thread; `watch` runs on the reading
// thread and must be safe beside it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

#include "mcp/line_reader.h"

namespace kiv::mcp {

class LinePump {
 public:
  using Watch = std::function<void(const ProtocolLine&)>;

  LinePump(std::FILE* in, std::size_t max_line, Watch watch);
  // Waits for the reading thread when the input has ended; otherwise (a
  // fatal stop on the way out) leaves it blocked in its read, owning
  // everything it touches, until the process ends.
  ~LinePump();
  LinePump(const LinePump&) = delete;
  LinePump& operator=(const LinePump&) = delete;

  enum class Wait { Line, TimedOut, Ended };
  // The next line into `line` if one comes within `timeout`; Ended once the
  // input has ended and every line was taken.
  Wait next_within(std::chrono::milliseconds timeout, ProtocolLine& line);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace kiv::mcp
