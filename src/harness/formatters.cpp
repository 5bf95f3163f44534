#include "harness/formatter.h"
#include "harness/pretty_formatter.h"
#include "harness/terse_formatter.h"

namespace harness {
namespace {

struct FormatEntry {
  OutputFormat format;
  std::string_view name;
  // nullptr: the format is known to the command line but not built yet.
  std::unique_ptr<OutputFormatter> (*make)(Output& out, bool multithreaded);
};

constexpr FormatEntry kFormats[] = {
    {OutputFormat::kPretty, "pretty",
     [](Output& out, bool multithreaded) -> std::unique_ptr<OutputFormatter> {
       return std::make_unique<PrettyFormatter>(out, multithreaded);
     }},
    {OutputFormat::kTerse, "terse",
     [](Output& out, bool) -> std::unique_ptr<OutputFormatter> {
       return std::make_unique<TerseFormatter>(out);
     }},
    {OutputFormat::kJson, "json", nullptr},
    {OutputFormat::kJunit, "junit", nullptr},
};

const FormatEntry& entry_of(OutputFormat format) {
  for (const FormatEntry& entry : kFormats) {
    if (entry.format == format)
      return entry;
  }
  return kFormats[0];
}

}  // namespace

std::unique_ptr<OutputFormatter> make_formatter(OutputFormat format, Output& out,
                                                bool multithreaded) {
  const FormatEntry& entry = entry_of(format);
  return entry.make != nullptr ? entry.make(out, multithreaded) : nullptr;
}

bool format_is_built(OutputFormat format) {
  return entry_of(format).make != nullptr;
}

std::string_view format_name(OutputFormat format) {
  return entry_of(format).name;
}

}  // namespace harness
