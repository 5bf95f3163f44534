/*
 * Pairs each OutputFormat with a function that creates its formatter. make_formatter walks the
 * constant table in order, calls the function of the first matching row and gives the caller sole
 * ownership of the result.
 */
#include "harness/formatter.h"
#include "harness/json_formatter.h"
#include "harness/junit_formatter.h"
#include "harness/pretty_formatter.h"
#include "harness/terse_formatter.h"

namespace harness {
namespace {

using Make = std::unique_ptr<OutputFormatter> (*)(Output& out, const FormatterSettings& settings);

struct FormatEntry {
  OutputFormat format;
  Make make;
};

// The lambdas capture nothing, so they convert to the plain function pointers of Make; one with a
// capture would not fit the table.
constexpr FormatEntry kFormats[] = {
    {OutputFormat::kPretty,
     [](Output& out, const FormatterSettings& settings) -> std::unique_ptr<OutputFormatter> {
       return std::make_unique<PrettyFormatter>(out, settings);
     }},
    {OutputFormat::kTerse,
     [](Output& out, const FormatterSettings&) -> std::unique_ptr<OutputFormatter> {
       return std::make_unique<TerseFormatter>(out);
     }},
    {OutputFormat::kJson,
     [](Output& out, const FormatterSettings& settings) -> std::unique_ptr<OutputFormatter> {
       return std::make_unique<JsonFormatter>(out, settings);
     }},
    {OutputFormat::kJunit,
     [](Output& out, const FormatterSettings& settings) -> std::unique_ptr<OutputFormatter> {
       return std::make_unique<JunitFormatter>(out, settings);
     }},
};

}  // namespace

std::unique_ptr<OutputFormatter> make_formatter(OutputFormat format, Output& out,
                                                const FormatterSettings& settings) {
  for (const FormatEntry& entry : kFormats) {
    if (entry.format == format)
      return entry.make(out, settings);
  }
  // A format without a row gets the first one, so moving the pretty row from the front would
  // change this fallback.
  return kFormats[0].make(out, settings);
}

}  // namespace harness
