/*
 * Walks the table once and puts all the conditions to each case together, so table order survives
 * and a case that several filters match is still taken once.
 */
#include "harness/selection.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace harness {
namespace {

bool matches_any(std::string_view name, const std::vector<std::string>& filters, bool exact) {
  return std::ranges::any_of(filters, [&](const std::string& filter) {
    return exact ? name == filter : name.find(filter) != std::string_view::npos;
  });
}

}  // namespace

Selection select_cases(std::span<const TestDescAndFn> table, const TestOpts& opts) {
  Selection selection;
  for (const TestDescAndFn& test : table) {
    const TestDesc& desc = test.desc;
    // An empty filter list needs its own test, since matches_any over no filters is false and
    // would drop every case; for the skip list that same false keeps the case.
    bool keep = (opts.filters.empty() || matches_any(desc.name, opts.filters, opts.filter_exact)) &&
                !matches_any(desc.name, opts.skip, opts.filter_exact) &&
                (opts.run_ignored != RunIgnored::kOnly || desc.ignore) &&
                !(opts.exclude_should_panic && desc.should_panic != ShouldPanic::kNo);
    if (keep) {
      // Points into the table, which must therefore outlive the selection.
      selection.cases.push_back({&test, desc.ignore && opts.run_ignored == RunIgnored::kNo});
    }
  }
  selection.filtered_out = table.size() - selection.cases.size();
  return selection;
}

}  // namespace harness
