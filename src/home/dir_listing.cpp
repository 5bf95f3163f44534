#include "home/dir_listing.h"

#include <system_error>

#include "os/path_text.h"

namespace kiv {

namespace fs = std::filesystem;

std::optional<std::vector<ListedEntry>> list_entries(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec)
    return std::nullopt;
  std::vector<ListedEntry> entries;
  // An iterator that failed to advance cannot be moved past the bad entry,
  // so a failure part-way ends the listing rather than the operation.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec)
      break;
    const fs::path& path = it->path();
    entries.push_back({path, path_to_utf8_lossy(path.filename())});
  }
  return entries;
}

std::optional<std::vector<ListedEntry>> list_directories(const fs::path& dir) {
  auto entries = list_entries(dir);
  if (!entries)
    return std::nullopt;
  std::erase_if(*entries, [](const ListedEntry& entry) {
    std::error_code ec;
    return !fs::is_directory(entry.path, ec);
  });
  return entries;
}

}  // namespace kiv
