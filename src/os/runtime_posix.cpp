/*
 * Answers questions about the calling thread, the processor count and symbol names through
 * pthread, scheduler and C++ ABI calls. Where a call fails, a plainer answer takes its place: an
 * empty thread name, the online processor count or the raw symbol.
 */
#include <cxxabi.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <functional>
#include <thread>

#include "os/runtime.h"

namespace kiv {

std::uint64_t current_thread_id() {
#if defined(__linux__)
  return static_cast<std::uint64_t>(::gettid());
#elif defined(__APPLE__)
  std::uint64_t id = 0;
  ::pthread_threadid_np(nullptr, &id);
  return id;
#else
  return std::hash<std::thread::id>{}(std::this_thread::get_id());
#endif
}

void set_current_thread_name(std::string_view name) {
  // Linux refuses names of 16 bytes or more instead of cutting them.
  constexpr std::size_t kMaxBytes = 15;
  // A 20-byte name keeps its first 15 bytes, which with the closing NUL fill the 16 allowed. The
  // cut counts bytes and may split a UTF-8 character.
  std::string cut(name.substr(0, kMaxBytes));
#if defined(__APPLE__)
  ::pthread_setname_np(cut.c_str());
#else
  ::pthread_setname_np(::pthread_self(), cut.c_str());
#endif
}

std::string current_thread_name() {
  char name[64] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0)
    return {};
  return name;
}

std::size_t available_parallelism() {
#if defined(__linux__)
  // The affinity mask, not the machine's processor count: a process pinned
  // to two processors should not start sixteen cases at once.
  cpu_set_t set;
  CPU_ZERO(&set);
  // This fails when the kernel's mask is larger than cpu_set_t; the online count below then
  // answers.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0)
      return static_cast<std::size_t>(count);
  }
#endif
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

std::string readable_symbol(const char* symbol) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so free must release it.
  std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
  if (status == 0 && readable)
    return readable.get();
  return symbol;
}

std::string current_exception_type_name() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr)
    return "unknown";
  return readable_symbol(type->name());
}

}  // namespace kiv
