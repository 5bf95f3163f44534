// No <cxxabi.h> here: its declaration of the throw entry differs in type
// from the one the compiler uses for `throw`, and the definition below has
// to match the compiler's.
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdio>

#include "harness/platform.h"
#include "harness/stack_trace.h"

namespace harness {
namespace {

constexpr int kMaxFrames = 64;

thread_local bool t_recording = false;
thread_local void* t_frames[kMaxFrames];
thread_local int t_frame_count = 0;

using ThrowFn = void (*)(void*, void*, void (*)(void*));

ThrowFn next_throw() {
  static const ThrowFn next = reinterpret_cast<ThrowFn>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  return next;
}

std::string describe_frame(void* address) {
  char line[512];
  Dl_info info{};
  if (::dladdr(address, &info) == 0) {
    std::snprintf(line, sizeof line, "%p", address);
    return line;
  }
  const char* module = info.dli_fname != nullptr ? info.dli_fname : "?";
  if (info.dli_sname == nullptr) {
    std::snprintf(line, sizeof line, "%p in %s", address, module);
    return line;
  }
  auto offset =
      reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
  std::snprintf(line, sizeof line, "+0x%zx in %s", static_cast<std::size_t>(offset), module);
  return platform::readable_symbol(info.dli_sname) + line;
}

}  // namespace

ThrowTraceScope::ThrowTraceScope(bool enabled) : previous_(t_recording) {
  t_recording = enabled;
  // Resolved now, not inside the first throw, so that a throw never has to
  // take the dynamic linker's locks.
  if (enabled)
    next_throw();
}

ThrowTraceScope::~ThrowTraceScope() {
  t_recording = previous_;
}

std::vector<std::string> last_throw_trace() {
  std::vector<std::string> lines;
  // Frame 0 is the hook below; the throwing code starts at frame 1.
  for (int i = 1; i < t_frame_count; ++i)
    lines.push_back(describe_frame(t_frames[i]));
  return lines;
}

}  // namespace harness

// Every `throw` expression calls this entry of the C++ runtime. The
// definition here comes first in symbol lookup, records the stack when the
// thread asked for it and hands over to the runtime's own entry.
extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
  if (harness::t_recording) {
    harness::t_frame_count = ::backtrace(harness::t_frames, harness::kMaxFrames);
  }
  harness::next_throw()(object, type, destroy);
  std::abort();  // the runtime's entry never returns
}
