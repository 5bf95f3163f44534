// The options of the harness's command line, in the order the help shows
// them. The parser and the help both read this one table.
//
// Thread safety: constant data.
#pragma once

#include <string_view>

namespace harness {

enum class OptionArg {
  kNone,   // a flag
  kValue,  // takes one value; may be given once
  kMany,   // takes one value; may be given many times
};

struct OptionDef {
  std::string_view short_name;  // one character, or empty
  std::string_view long_name;   // empty for an option that has only a short name
  OptionArg arg;
  std::string_view value_hint;  // shown after the name in the help
  std::string_view help;        // one line per '\n'
  bool hidden = false;          // accepted but not shown in the help
};

inline constexpr OptionDef kOptionTable[] = {
    {"", "include-ignored", OptionArg::kNone, "", "run the ignored cases as well as the others"},
    {"", "ignored", OptionArg::kNone, "", "run only the ignored cases"},
    {"", "force-run-in-process", OptionArg::kNone, "",
     "run every case inside this process (unstable)"},
    {"", "exclude-should-panic", OptionArg::kNone, "",
     "leave out the cases that are expected to stop\n(unstable)"},
    {"", "test", OptionArg::kNone, "", "with --bench: run the cases as well"},
    {"", "bench", OptionArg::kNone, "", "run benchmarks instead of cases"},
    {"", "list", OptionArg::kNone, "", "list the selected cases instead of running them"},
    {"", "fail-fast", OptionArg::kNone, "", "start no case after the first failure (unstable)"},
    {"h", "help", OptionArg::kNone, "", "print this help and stop"},
    {"", "logfile", OptionArg::kValue, "PATH",
     "also write the result of each case to PATH\n(deprecated)"},
    {"", "no-capture", OptionArg::kNone, "",
     "let the cases write straight to the console\ninstead of capturing their output"},
    {"", "test-threads", OptionArg::kValue, "n_threads", "number of cases run at the same time"},
    {"", "skip", OptionArg::kMany, "FILTER",
     "leave out the cases whose names match FILTER;\nmay be given many times"},
    {"q", "quiet", OptionArg::kNone, "",
     "one character per case instead of one line;\nthe same as --format terse"},
    {"", "exact", OptionArg::kNone, "",
     "filters must equal the whole case name instead\nof being part of it"},
    {"", "color", OptionArg::kValue, "auto|always|never",
     "colour the result words: auto colours them when\nstandard output is a console and "
     "output is\ncaptured; always and never force it"},
    {"", "format", OptionArg::kValue, "pretty|terse|json|junit",
     "report format: pretty (one line per case),\nterse (one character per case), json "
     "(one\nevent per line) or junit (one XML document);\njson and junit are unstable"},
    {"", "show-output", OptionArg::kNone, "",
     "also print the captured output of the cases\nthat passed"},
    {"Z", "", OptionArg::kValue, "unstable-options",
     "turn the unstable options on; allowed only when\nRUSTC_BOOTSTRAP=1 is set"},
    {"", "report-time", OptionArg::kNone, "", "show how long each case ran (unstable)"},
    {"", "ensure-time", OptionArg::kNone, "",
     "fail the cases that run to their critical time\n(unstable)"},
    {"", "shuffle", OptionArg::kNone, "", "run the cases in random order (unstable)"},
    {"", "shuffle-seed", OptionArg::kValue, "SEED",
     "run the cases in the random order that SEED\ngives (unstable)"},
    {"", "nocapture", OptionArg::kNone, "", "", /*hidden=*/true},
};

}  // namespace harness
