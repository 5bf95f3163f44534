#include <dlfcn.h>
#include <unwind.h>

#include <cstdint>
#include <cstdio>

#include "os/runtime.h"
#include "os/stack_trace.h"

namespace kiv {
namespace {

constexpr int kMaxFrames = 64;
// record_throw_site itself and the hook that called it.
constexpr int kOwnFrames = 2;

thread_local bool t_recording = false;
thread_local void* t_frames[kMaxFrames];
thread_local int t_frame_count = 0;

struct Walk {
  int skip;
  int count;
};

_Unwind_Reason_Code note_frame(_Unwind_Context* context, void* arg) {
  auto* walk = static_cast<Walk*>(arg);
  if (walk->skip > 0) {
    --walk->skip;
    return _URC_NO_REASON;
  }
  if (walk->count == kMaxFrames)
    return _URC_END_OF_STACK;
  // A return address, unless the frame was interrupted by a signal; one
  // byte back it lies inside the call, where it names the calling line even
  // when the call (of a function that never returns, as a throw) is the
  // last instruction of its function.
  int before_instruction = 0;
  std::uintptr_t address = _Unwind_GetIPInfo(context, &before_instruction);
  if (address == 0)
    return _URC_END_OF_STACK;
  if (before_instruction == 0)
    --address;
  t_frames[walk->count++] = reinterpret_cast<void*>(address);
  return _URC_NO_REASON;
}

std::string describe_frame(void* address) {
  char line[512];
  Dl_info info{};
  if (::dladdr(address, &info) == 0) {
    std::snprintf(line, sizeof line, "%p", address);
    return line;
  }
  const char* module = info.dli_fname != nullptr ? info.dli_fname : "?";
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  if (info.dli_sname == nullptr || info.dli_saddr == nullptr) {
    const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    std::snprintf(line, sizeof line, "0x%zx in %s", static_cast<std::size_t>(at - base), module);
    return line;
  }
  const auto offset = at - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
  std::snprintf(line, sizeof line, "+0x%zx in %s", static_cast<std::size_t>(offset), module);
  return readable_symbol(info.dli_sname) + line;
}

}  // namespace

ThrowTraceScope::ThrowTraceScope(bool enabled) : previous_(t_recording) {
  t_recording = enabled;
}

ThrowTraceScope::~ThrowTraceScope() {
  t_recording = previous_;
}

std::vector<std::string> last_throw_trace() {
  std::vector<std::string> lines;
  for (int i = 0; i < t_frame_count; ++i)
    lines.push_back(describe_frame(t_frames[i]));
  return lines;
}

// The unwinder, not glibc's backtrace(): backtrace loads libgcc_s on its
// first call, which would happen inside a throw, and the unwinder is linked
// in anyway for the exceptions themselves. Not inlined, so that the frames to
// skip are exactly this one and the hook's.
[[gnu::noinline]] void record_throw_site() {
  if (!t_recording)
    return;
  Walk walk{.skip = kOwnFrames, .count = 0};
  _Unwind_Backtrace(note_frame, &walk);
  t_frame_count = walk.count;
}

}  // namespace kiv
