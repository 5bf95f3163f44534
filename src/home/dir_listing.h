// Listing a directory of the kiv home (the murlery, the status directory)
// without throwing, for the operations that walk it.
//
// An entry carries the path the listing gave, so that callers act on the
// directory that was found, never on a path rebuilt from its (possibly
// lossy) name.
//
// Thread safety: reads the file system only; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

struct ListedEntry {
  std::filesystem::path path;
  std::string name;  // the file name as text, each invalid part U+FFFD
};

// Every entry of `dir` in listing order; absent when `dir` cannot be opened.
// A listing that fails part-way ends with the entries read so far.
std::optional<std::vector<ListedEntry>> list_entries(const std::filesystem::path& dir);

// The entries of `dir` that are directories, links followed (a link to a
// directory counts, a dangling link does not).
std::optional<std::vector<ListedEntry>> list_directories(const std::filesystem::path& dir);

}  // namespace kiv
