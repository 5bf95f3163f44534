/*
 * Filters, cuts and trims a directory name into the front part of an id; the caller passes in the
 * suffix, which random_suffix() can supply.
 */
#include "mcp/made_up_id.h"

#include "base/random_id.h"

namespace kiv::mcp {
namespace {

constexpr std::size_t kMaxStemBytes = 32;

bool kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

// "My App (2)" with suffix "a1b2c3" is first collected as "My-App-2-", then loses its last '-' and
// becomes "My-App-2-a1b2c3".
std::string made_up_id(std::string_view directory_name, std::string_view suffix) {
  std::string stem;
  for (const char c : directory_name) {
    if (stem.size() >= kMaxStemBytes)
      break;
    if (kept(c))
      stem.push_back(c);
    else if (!stem.empty() && stem.back() != '-')
      stem.push_back('-');
  }
  // Leading dots would hide the perch or make "." and ".." of it.
  while (!stem.empty() && (stem.front() == '.' || stem.front() == '-'))
    stem.erase(stem.begin());
  while (!stem.empty() && stem.back() == '-')
    stem.pop_back();
  if (stem.empty())
    stem = "agent";
  return stem + "-" + std::string(suffix);
}

std::string random_suffix() {
  return random_hex_id().substr(0, 6);
}

}  // namespace kiv::mcp
