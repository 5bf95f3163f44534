// Fuzzes the case harness's command-line parser. The input's first byte
// chooses which of the harness's environment switches are set; the rest,
// split at NUL bytes, is the argument list. Whatever the arguments, the
// parser must give options, a help request or an error with a message, and
// options it gives must hold their promises (a thread count is never 0).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "harness/cli.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t switches = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string> args;
  std::size_t start = 0;
  while (start <= rest.size()) {
    const std::size_t end = std::min(rest.find('\0', start), rest.size());
    args.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  if (rest.empty())
    args.clear();

  const harness::EnvLookup env = [switches](const char* name) -> std::optional<std::string> {
    const std::string_view variable(name);
    if (variable == harness::kNoCaptureVariable && (switches & 1))
      return (switches & 2) ? "0" : "1";
    if (variable == harness::kUnstableSwitchVariable && (switches & 4))
      return harness::kUnstableSwitchValue;
    return std::nullopt;
  };

  const harness::CommandLine parsed = harness::parse_command_line(args, env);
  if (const auto* opts = std::get_if<harness::TestOpts>(&parsed)) {
    if (opts->test_threads && *opts->test_threads == 0)
      std::abort();
  } else if (const auto* error = std::get_if<harness::CommandLineError>(&parsed)) {
    if (error->message.empty())
      std::abort();
  }
  return 0;
}
