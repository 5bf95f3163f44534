/*
 * Builds the whole help text as one string and leaves printing to the caller. usage joins the
 * usage line, one row for each option of kOptionTable that is not hidden, and a fixed explanation.
 * append_row sets each option in two columns.
 */
#include "harness/help.h"

#include "harness/option_table.h"

namespace harness {
namespace {

// Descriptions start in this column; a longer option row puts its
// description on the next line.
constexpr std::size_t kDescriptionColumn = 36;

// The line break right after the opening parenthesis leaves a blank line below the options, and
// the one before the closing parenthesis ends the help. The default times and variable names are
// plain text here, so a change to them elsewhere must be repeated by hand.
constexpr std::string_view kExplanation = R"(
Filters: a case runs when its name contains at least one of the FILTERS, or,
with --exact, equals one of them; with no filter every case runs. --skip
leaves out the cases whose names match its FILTER in the same way.

Parallel running: each case runs on a thread of its own that bears the case's
name, by default as many at once as there are processors available. Set
another number with --test-threads or the RUST_TEST_THREADS variable; with 1
the cases run one after the other.

Order: the cases start in alphabetical order of their names. With several
threads, each case is reported when it finishes.

Output capture: what a case writes to standard output and standard error is
held back and shown only when the case fails (with --show-output, also when it
passes). --no-capture, or RUST_TEST_NOCAPTURE set to a value other than "0",
lets it through at once. Set RUST_BACKTRACE to a value other than "0" to see a
stack trace of each failure.

Case attributes: a case marked ignored is reported as ignored instead of being
run, unless --ignored or --include-ignored is given. A case expected to stop
passes only when it stops with a failure, and, when it names an expected text,
only when the failure text contains that text. Any other case passes when it
returns and fails when it stops with a failure; the other cases run on.

Unstable options: they need RUSTC_BOOTSTRAP=1 and -Z unstable-options.
--report-time shows each case's time, in yellow from its warning time and in
red from its critical time; --ensure-time also fails a case that reaches its
critical time. The times are WARN_MS,CRITICAL_MS in RUST_TEST_TIME_UNIT
(default 50,100), RUST_TEST_TIME_INTEGRATION (500,1000) and
RUST_TEST_TIME_DOCTEST (500,1000). --shuffle starts the cases in a random
order and prints its seed; --shuffle-seed SEED repeats the order of SEED.
)";

void append_row(std::string& out, const OptionDef& def) {
  // Six spaces stand in for "  -x, ", so long names line up whether or not a one-letter short name
  // comes first.
  std::string row = def.short_name.empty() ? "      " : "  -" + std::string(def.short_name);
  if (!def.long_name.empty()) {
    if (!def.short_name.empty())
      row += ", ";
    row += "--" + std::string(def.long_name);
  }
  if (!def.value_hint.empty())
    row += " " + std::string(def.value_hint);
  // At least two spaces must separate the columns. A row of 34 characters just fits and gets two;
  // one of 35 moves its description to the next line. This check also keeps the subtraction below
  // from wrapping around, since the row is at most 34 long there.
  if (row.size() + 2 > kDescriptionColumn) {
    row += "\n";
    row.append(kDescriptionColumn, ' ');
  } else {
    row.append(kDescriptionColumn - row.size(), ' ');
  }
  // A description may span several lines; each line break in it is followed by 36 spaces, so the
  // continuation stays in the description column.
  for (char c : def.help) {
    row += c;
    if (c == '\n')
      row.append(kDescriptionColumn, ' ');
  }
  out += row + "\n";
}

}  // namespace

std::string usage(std::string_view program) {
  std::string out = "Usage: " + std::string(program) + " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  for (const OptionDef& def : kOptionTable) {
    if (!def.hidden)
      append_row(out, def);
  }
  out += kExplanation;
  return out;
}

}  // namespace harness
