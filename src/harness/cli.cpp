/*
 * Turns the argument list into checked options, a help request or one error message.
 * match_arguments first sorts the arguments into raw values per option and free filters, going by
 * the option table alone. The check functions then run in a fixed order, each turning raw values
 * into fields of TestOpts or returning a message, and the remaining switches are copied over at
 * the end. Option lookups by name are resolved to table indexes at compile time through
 * OptionName.
 */
#include "harness/cli.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "harness/option_table.h"

namespace harness {
namespace {

constexpr std::size_t kOptionCount = std::size(kOptionTable);

// An option this file asks about, by the name the table gives it; a name
// that is not in the table does not compile.
class OptionName {
 public:
  // Being implicit lets a caller write m.present("exact") and still have the name looked up during
  // compilation.
  consteval OptionName(const char* name) : index_(find(name)) {}  // NOLINT: implicit on purpose
  std::size_t index() const { return index_; }
  std::string_view long_name() const { return kOptionTable[index_].long_name; }

 private:
  static consteval std::size_t find(std::string_view name) {
    for (std::size_t i = 0; i < kOptionCount; ++i) {
      // Either name will do, which is how "Z" is found by its short form.
      if (kOptionTable[i].long_name == name || kOptionTable[i].short_name == name)
        return i;
    }
    // Reaching a throw while evaluating a consteval function is a compile error, so this never
    // runs in the program.
    throw "not an option of the table";
  }

  std::size_t index_;
};

// What the arguments hold before any option's value is checked.
struct Matches {
  // Indexed like kOptionTable. An option without an argument stores an empty string per
  // occurrence, so presence and repetition are tested the same way for both kinds.
  std::vector<std::string> values[kOptionCount];  // one entry per occurrence
  std::vector<std::string> frees;

  bool present(OptionName option) const { return !values[option.index()].empty(); }
  // Gives the first occurrence. For options not marked kMany there is no second, since
  // match_arguments rejects repeats; a kMany option has to be read from values directly, as is
  // done for "skip".
  std::optional<std::string> value(OptionName option) const {
    const auto& found = values[option.index()];
    if (found.empty())
      return std::nullopt;
    return found.front();
  }
};

std::optional<std::size_t> find_long(std::string_view name) {
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    // Options without a long name are passed over; otherwise "--=x", whose name is empty, would
    // match one of them.
    if (!kOptionTable[i].long_name.empty() && kOptionTable[i].long_name == name)
      return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_short(std::string_view name) {
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    if (!kOptionTable[i].short_name.empty() && kOptionTable[i].short_name == name)
      return i;
  }
  return std::nullopt;
}

// The bytes of the UTF-8 character that starts at `text[at]`.
std::size_t char_length(std::string_view text, std::size_t at) {
  auto lead = static_cast<unsigned char>(text[at]);
  // Goes by the lead byte alone and is cut to what is left of the text. It keeps a multi-byte
  // character whole, so that an unrecognized one in a cluster is quoted in full in the message.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(length, text.size() - at);
}

// The name an option is known by in messages about it as a whole.
std::string_view canonical_name(const OptionDef& def) {
  return def.long_name.empty() ? def.short_name : def.long_name;
}

std::expected<Matches, std::string> match_arguments(std::span<const std::string> args) {
  Matches matches;
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string& arg = args[at];
    if (arg == "--") {
      // Whatever follows "--" is a filter, even if it starts with a dash.
      matches.frees.insert(matches.frees.end(), args.subspan(at + 1).begin(), args.end());
      break;
    }
    // An empty argument and a lone "-" are filters too.
    if (arg.size() < 2 || arg[0] != '-') {
      matches.frees.push_back(arg);
      continue;
    }
    // Each name as written, its option, and a value attached to the argument.
    std::vector<std::pair<std::string, std::size_t>> names;
    std::optional<std::string> attached;
    if (arg[1] == '-') {
      std::string_view tail = std::string_view(arg).substr(2);
      std::size_t equals = tail.find('=');
      // Splits at the first '=', so "--name=a=b" has the value "a=b". "--name=" attaches an empty
      // value, which still counts as one.
      std::string name(tail.substr(0, equals));
      if (equals != std::string_view::npos)
        attached = std::string(tail.substr(equals + 1));
      auto index = find_long(name);
      if (!index)
        return std::unexpected("Unrecognized option: '" + name + "'");
      names.emplace_back(name, *index);
    } else {
      // A cluster of short options; the first that takes a value takes the
      // rest of the argument, as in -Zunstable-options.
      std::string_view cluster = std::string_view(arg).substr(1);
      for (std::size_t i = 0; i < cluster.size();) {
        std::size_t length = char_length(cluster, i);
        std::string name(cluster.substr(i, length));
        auto index = find_short(name);
        if (!index)
          return std::unexpected("Unrecognized option: '" + name + "'");
        names.emplace_back(name, *index);
        i += length;
        // With "-Zunstable-options", Z takes the rest as its value and the scan stops. With "-Z"
        // nothing is left over, so the value comes from the next argument below.
        if (kOptionTable[*index].arg != OptionArg::kNone && i < cluster.size()) {
          attached = std::string(cluster.substr(i));
          break;
        }
      }
    }
    for (std::size_t n = 0; n < names.size(); ++n) {
      const auto& [name, index] = names[n];
      if (kOptionTable[index].arg == OptionArg::kNone) {
        // Only the long form gets here, as in "--exact=1": in a short cluster a value is attached
        // just when the last name takes one.
        if (n + 1 == names.size() && attached) {
          return std::unexpected("Option '" + name + "' does not take an argument");
        }
        matches.values[index].emplace_back();
      } else if (attached) {
        matches.values[index].push_back(*std::exchange(attached, std::nullopt));
      } else if (at + 1 < args.size()) {
        // The next argument is taken whatever it looks like, a leading dash or "--" included.
        // Moving at past it keeps the outer loop from reading it again as an option or filter.
        matches.values[index].push_back(args[++at]);
      } else {
        return std::unexpected("Argument to option '" + name + "' missing");
      }
    }
  }
  // Repeats are looked for after the whole list is read, so an unrecognized option or a missing
  // value is reported first. Switches count as well: "--exact --exact" is an error.
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    if (kOptionTable[i].arg != OptionArg::kMany && matches.values[i].size() > 1) {
      return std::unexpected("Option '" + std::string(canonical_name(kOptionTable[i])) +
                             "' given more than once");
    }
  }
  return matches;
}

// Each check below turns one option's raw value into its field, or gives
// that option's message. They run in a fixed order, and the first message
// is the one shown.
using Check = std::expected<void, std::string>;
using CheckFn = Check (*)(const Matches&, const EnvLookup&, TestOpts&);

Check check_unstable_switch(const Matches& m, const EnvLookup& env, TestOpts& opts) {
  auto value = m.value("Z");
  if (!value)
    return {};
  if (*value != "unstable-options")
    return std::unexpected("Unrecognized option to `Z`");
  if (env(kUnstableSwitchVariable) != kUnstableSwitchValue) {
    return std::unexpected(std::string("the option `Z` is only accepted when ") +
                           kUnstableSwitchVariable + "=" + kUnstableSwitchValue +
                           " allows unstable features");
  }
  // The later checks of unstable options and formats read this field, so this check has to run
  // before them.
  opts.allow_unstable = true;
  return {};
}

Check needs_unstable_setting(OptionName option) {
  return std::unexpected("the option `--" + std::string(option.long_name()) +
                         "` is unstable and needs -Z unstable-options");
}

Check check_unstable_options(const Matches& m, const EnvLookup& env, TestOpts& opts) {
  struct Flag {
    OptionName option;
    bool* field;
  };
  // Accepted as libtest accepts it; cases always run in this process, so
  // there is nothing to keep.
  bool run_in_process = false;
  bool report_time = false;
  bool ensure_time = false;
  const Flag flags[] = {
      {"force-run-in-process", &run_in_process},
      {"exclude-should-panic", &opts.exclude_should_panic},
      {"fail-fast", &opts.fail_fast},
      {"report-time", &report_time},
      {"ensure-time", &ensure_time},
      {"shuffle", &opts.shuffle},
  };
  // The message names the first unstable option in the order of flags, not in the order of the
  // command line.
  for (auto [option, field] : flags) {
    *field = m.present(option);
    if (*field && !opts.allow_unstable)
      return needs_unstable_setting(option);
  }
  if (auto seed = m.value("shuffle-seed")) {
    if (!opts.allow_unstable)
      return needs_unstable_setting("shuffle-seed");
    auto number = parse_u64(*seed);
    if (!number) {
      return std::unexpected(
          "argument for --shuffle-seed must be a number (error: " + number.error() + ")");
    }
    opts.shuffle_seed = *number;
    // A seed alone is enough to ask for shuffling; --shuffle need not be given too.
    opts.shuffle = true;
  }
  // --ensure-time shows the times too, so that a case failed for its time
  // shows how long it took.
  if (report_time || ensure_time) {
    // The limits are read from the environment only when one of the two options is given, so an
    // error in reading them cannot stop other runs.
    auto time_options = time_options_from_env(env, ensure_time);
    if (!time_options)
      return std::unexpected(time_options.error());
    opts.time_options = *time_options;
  }
  return {};
}

Check check_run_ignored(const Matches& m, const EnvLookup&, TestOpts& opts) {
  bool include = m.present("include-ignored");
  bool only = m.present("ignored");
  if (include && only) {
    return std::unexpected("the options --include-ignored and --ignored are mutually exclusive");
  }
  opts.run_ignored = include ? RunIgnored::kYes : only ? RunIgnored::kOnly : RunIgnored::kNo;
  return {};
}

Check check_test_threads(const Matches& m, const EnvLookup&, TestOpts& opts) {
  auto value = m.value("test-threads");
  if (!value)
    return {};
  auto count = parse_whole_number(*value);
  if (!count) {
    return std::unexpected(
        "argument for --test-threads must be a number > 0 (error: " + count.error() + ")");
  }
  // Zero parses as a whole number, so it needs its own test and gets its own message.
  if (*count == 0)
    return std::unexpected("argument for --test-threads must not be 0");
  opts.test_threads = *count;
  return {};
}

Check check_color(const Matches& m, const EnvLookup&, TestOpts& opts) {
  auto value = m.value("color");
  if (!value || *value == "auto") {
    opts.color = ColorConfig::kAuto;
  } else if (*value == "always") {
    opts.color = ColorConfig::kAlways;
  } else if (*value == "never") {
    opts.color = ColorConfig::kNever;
  } else {
    return std::unexpected("argument for --color must be auto, always, or never (was " + *value +
                           ")");
  }
  return {};
}

Check check_format(const Matches& m, const EnvLookup&, TestOpts& opts) {
  auto value = m.value("format");
  // --quiet matters only without --format: "--quiet --format=pretty" gives the pretty format.
  if (!value) {
    opts.format = m.present("quiet") ? OutputFormat::kTerse : OutputFormat::kPretty;
  } else if (*value == "pretty") {
    opts.format = OutputFormat::kPretty;
  } else if (*value == "terse") {
    opts.format = OutputFormat::kTerse;
  } else if (*value == "json" || *value == "junit") {
    // Relies on allow_unstable having been set by check_unstable_switch earlier in the run of
    // checks.
    if (!opts.allow_unstable) {
      return std::unexpected("the format `" + *value +
                             "` is unstable and needs -Z unstable-options");
    }
    opts.format = *value == "json" ? OutputFormat::kJson : OutputFormat::kJunit;
  } else {
    return std::unexpected("argument for --format must be pretty, terse, json or junit (was " +
                           *value + ")");
  }
  return {};
}

bool capture_turned_off(const Matches& m, const EnvLookup& env) {
  if (m.present("no-capture") || m.present("nocapture"))
    return true;
  auto value = env(kNoCaptureVariable);
  // Setting the variable to "0" leaves capture on; another value turns it off.
  return value && *value != "0";
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string> args, const EnvLookup& env) {
  auto matches = match_arguments(args);
  if (!matches)
    return CommandLineError{matches.error()};
  const Matches& m = *matches;
  // Help is answered after the arguments are matched but before values are checked: "--help
  // --color=purple" still shows the help, while "--help" next to an unrecognized option is an
  // error.
  if (m.present("help"))
    return HelpRequest{};

  TestOpts opts;
  // check_unstable_switch must stay first, because the checks of unstable options and of the
  // format depend on the permission it records.
  for (CheckFn check : {check_unstable_switch, check_unstable_options, check_run_ignored,
                        check_test_threads, check_color, check_format}) {
    if (auto checked = check(m, env, opts); !checked)
      return CommandLineError{checked.error()};
  }
  opts.list = m.present("list");
  opts.filters = m.frees;
  opts.filter_exact = m.present("exact");
  opts.skip = m.values[OptionName("skip").index()];
  opts.bench_benchmarks = m.present("bench");
  // Tests run unless --bench is given alone; "--bench --test" runs both kinds.
  opts.run_tests = !opts.bench_benchmarks || m.present("test");
  opts.logfile = m.value("logfile");
  opts.nocapture = capture_turned_off(m, env);
  opts.display_output = m.present("show-output");
  return opts;
}

}  // namespace harness
