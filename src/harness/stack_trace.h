// The stack of a failure, recorded where the exception was thrown.
//
// By the time a catch block runs, the stack of the throw is gone. So while a
// ThrowTraceScope is alive on a thread, every throw on that thread first
// records the stack of the throwing code; last_throw_trace() reads it back
// for the stop report. Outside such a scope a throw costs one thread-local
// test more, nothing else.
//
// Platform layer: stack_trace_posix.cpp hooks the C++ runtime's throw entry;
// stack_trace_windows.cpp records nothing (the report then says that no
// trace is available).
//
// Thread safety: everything is per thread.
#pragma once

#include <string>
#include <vector>

namespace harness {

class ThrowTraceScope {
 public:
  // Records only when `enabled`, so a caller can always create the scope.
  explicit ThrowTraceScope(bool enabled);
  ~ThrowTraceScope();
  ThrowTraceScope(const ThrowTraceScope&) = delete;
  ThrowTraceScope& operator=(const ThrowTraceScope&) = delete;

 private:
  bool previous_;
};

// The frames of the calling thread's latest recorded throw, innermost first,
// one readable line each; empty when nothing was recorded.
std::vector<std::string> last_throw_trace();

}  // namespace harness
