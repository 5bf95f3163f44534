#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <memory>

#include "os/command_line.h"
#include "os/wide_text_windows.h"

namespace base {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t** block) const { ::LocalFree(block); }
};

}  // namespace

// argc and argv are not used: they are the lossy copy this replaces.
std::expected<std::vector<std::string>, std::string> utf8_arguments(int, char**) {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreeDeleter> wide(
      ::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!wide)
    return std::unexpected(std::string("the command line cannot be read"));
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto text = kiv::narrow_strict(wide.get()[i]);
    if (!text) {
      return std::unexpected("argument " + std::to_string(i) +
                             " is not valid Unicode: " + kiv::wide_debug_form(wide.get()[i]));
    }
    arguments.push_back(std::move(*text));
  }
  return arguments;
}

}  // namespace base
