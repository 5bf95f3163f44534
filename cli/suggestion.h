// "Did you mean": the nearest of the names a command line knows to a word
// it does not, so that `murl sned` points at `send`.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murl_cli {

// The edit distance (insertions, deletions, substitutions and swaps of two
// neighbouring letters, each counting one) between `a` and `b`, by bytes.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The known name nearest to `word` when it is near enough to be a typo
// (at most a third of its length, and at most two, apart); none otherwise.
// Ties go to the name listed first.
std::optional<std::string> nearest_name(std::string_view word,
                                        const std::vector<std::string>& known);

}  // namespace murl_cli
