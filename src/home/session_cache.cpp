#include "home/session_cache.h"

#include <filesystem>
#include <string>

#include "base/utf8.h"
#include "os/file_io.h"

namespace kiv {

namespace fs = std::filesystem;

void clear_session_cache(const Murlery& murlery) {
  remove_file(murlery.session_cache_file());
}

std::string filter_session_cache(std::string_view text, std::string_view id) {
  const std::string needle = "\t" + std::string(id);
  std::string kept;
  kept.reserve(text.size() + 1);
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (feed == std::string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(feed + 1);
      if (line.ends_with('\r'))
        line.remove_suffix(1);
    }
    if (line.ends_with(needle))
      continue;
    kept.append(line);
    kept += '\n';
  }
  return kept;
}

void remove_session_cache_entries(const Murlery& murlery, std::string_view id) {
  const fs::path cache = murlery.session_cache_file();
  const auto text = read_file_bounded(cache, kSessionCacheReadLimit);
  if (!text || !is_valid_utf8(*text))
    return;
  // Replaced whole through a rename, so a crash mid-write leaves either the
  // old cache or the new one, never a cut one.
  replace_file(cache, filter_session_cache(*text, id), kTemporaryTag);
}

}  // namespace kiv
