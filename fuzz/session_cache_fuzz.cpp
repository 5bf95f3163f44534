// Fuzzes the session-cache line filter with any cache text and any agent id
// (the input up to its first NUL byte is the id, the rest the text). Besides
// running clean under the sanitizers, the result must keep the file's shape:
// empty or ending in a line feed, no line of the removed agent left, never
// longer than the text plus the one line feed it may add.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "home/session_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view id = input.substr(0, split);
  const std::string_view text =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  const std::string kept = kiv::filter_session_cache(text, id);
  if (!kept.empty() && kept.back() != '\n')
    std::abort();
  if (kept.size() > text.size() + 1)
    std::abort();
  const std::string needle = "\t" + std::string(id);
  std::string_view rest = kept;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    const std::string_view line = rest.substr(0, feed);
    if (line.ends_with(needle))
      std::abort();
    rest.remove_prefix(feed + 1);
  }
  return 0;
}
