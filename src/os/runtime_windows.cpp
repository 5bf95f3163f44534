#include <windows.h>

#include <bit>
#include <exception>
#include <typeinfo>
#include <vector>

#include "os/runtime.h"
#include "os/wide_text_windows.h"

namespace kiv {

std::uint64_t current_thread_id() {
  return ::GetCurrentThreadId();
}

namespace {

// Thread descriptions came with Windows 10 1607 and are missing from some
// SDK headers; look them up at run time and do without where they are absent.
using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

template <typename Fn>
Fn kernel32_function(const char* name) {
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  return kernel32 == nullptr
             ? nullptr
             : reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(kernel32, name)));
}

}  // namespace

void set_current_thread_name(std::string_view name) {
  static const auto set_description =
      kernel32_function<SetThreadDescriptionFn>("SetThreadDescription");
  if (set_description == nullptr)
    return;
  set_description(::GetCurrentThread(), widen(name).c_str());
}

std::string current_thread_name() {
  static const auto get_description =
      kernel32_function<GetThreadDescriptionFn>("GetThreadDescription");
  PWSTR wide = nullptr;
  if (get_description == nullptr || FAILED(get_description(::GetCurrentThread(), &wide))) {
    return {};
  }
  std::string name = narrow_lossy(wide);
  ::LocalFree(wide);
  return name;
}

std::size_t available_parallelism() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process_mask)));
  }
  DWORD count = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return count > 0 ? count : 1;
}

// MSVC's symbol names in traces and type names are already readable.
std::string readable_symbol(const char* symbol) {
  return symbol;
}

std::string current_exception_type_name() {
  // MSVC's type names are already readable; without a way to ask the runtime
  // for the type of the exception in flight, only exceptions that derive
  // from std::exception can be named.
  try {
    throw;
  } catch (const std::exception& e) {
    return typeid(e).name();
  } catch (...) {
    return "unknown";
  }
}

}  // namespace kiv
