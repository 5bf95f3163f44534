#include "home/session_cache.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "base/utf8.h"
#include "home/file_io.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// A name beside the cache that no other writer uses: concurrent rewrites from
// several threads or processes each get their own temporary file.
fs::path temporary_beside(const fs::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t seed = std::random_device{}();
  const std::uint64_t tag = seed ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
  return fs::path(target).concat(".tmp-" + std::to_string(tag));
}

}  // namespace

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
  const auto text = read_whole_file(cache);
  if (!text || !is_valid_utf8(*text))
    return;
  // Writing a temporary file and renaming it over the cache means a crash
  // mid-write leaves either the old cache or the new one, never a cut one.
  const fs::path temporary = temporary_beside(cache);
  const std::string kept = filter_session_cache(*text, id);
  // noreplace: a file of that name belongs to someone else; leave it be.
  std::ofstream out(temporary, std::ios::binary | std::ios::out | std::ios::noreplace);
  if (!out)
    return;
  out.write(kept.data(), static_cast<std::streamsize>(kept.size()));
  out.close();
  std::error_code error;
  if (!out.fail()) {
    fs::rename(temporary, cache, error);
    if (!error)
      return;
  }
  fs::remove(temporary, error);
}

}  // namespace kiv
