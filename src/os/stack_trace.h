// The stack of a failure, recorded where the exception was thrown.
//
// By the time a catch block runs, the stack of the throw is gone. So while a
// ThrowTraceScope is alive on a thread, every throw on that thread first
// records the stack of the throwing code; last_throw_trace() reads it back
// for the stop report. Outside such a scope a throw costs one thread-local
// test more, nothing else.
//
// Recording needs a hook in the C++ runtime's throw entry, and a hook there
// affects every throw of the whole program; so it is opt-in. A program gets
// it by linking the kiv_throw_trace target (see CMakeLists.txt), which
// calls record_throw_site() from the hook. Without it nothing is recorded,
// and the stop report says that no trace is available.
//
// Platform layer: stack_trace_posix.cpp records and describes frames;
// stack_trace_windows.cpp records nothing.
//
// Thread safety: everything is per thread.
#pragma once

#include <string>
#include <vector>

namespace kiv {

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
// one line each; empty when nothing was recorded. A frame whose function has
// no exported name reads "0xOFFSET in MODULE": the address of the call as an
// offset into the module, as `addr2line -f -C -e MODULE 0xOFFSET` takes it.
std::vector<std::string> last_throw_trace();

// For the throw hook only: records the stack of the calling thread, less the
// hook's own frame, when a ThrowTraceScope on this thread asks for it. Must
// be called directly from the hook.
void record_throw_site();

}  // namespace kiv
