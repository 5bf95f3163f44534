#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <initializer_list>
#include <memory>
#include <utility>

#include "os/process_setup.h"
#include "os/wide_text_windows.h"

namespace kiv {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t** block) const { ::LocalFree(block); }
};

// A stream that is not open (a program started without a console or
// handles) has no mode to change; _setmode fails for it and that is fine.
void use_binary_standard_streams() {
  for (FILE* stream : {stdin, stdout, stderr})
    ::_setmode(::_fileno(stream), _O_BINARY);
}

std::expected<std::vector<std::string>, std::string> utf8_arguments() {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreeDeleter> wide(
      ::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!wide)
    return std::unexpected(std::string("the command line cannot be read"));
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto text = narrow_strict(wide.get()[i]);
    if (!text) {
      return std::unexpected("argument " + std::to_string(i) +
                             " is not valid Unicode: " + wide_debug_form(wide.get()[i]));
    }
    arguments.push_back(std::move(*text));
  }
  return arguments;
}

}  // namespace

// argc and argv are not used: they are the lossy copy that the wide command
// line replaces.
std::expected<std::vector<std::string>, std::string> prepare_process(int, char**) {
  use_binary_standard_streams();
  return utf8_arguments();
}

}  // namespace kiv
