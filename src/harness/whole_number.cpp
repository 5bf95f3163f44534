/*
 * Parses unsigned decimal text in one pass, with one template serving both integer types.
 */
#include "harness/whole_number.h"

#include <limits>

namespace harness {
namespace {

template <typename T>
std::expected<T, std::string> parse_unsigned(std::string_view text) {
  if (text.empty())
    return std::unexpected("cannot parse integer from empty string");
  // One sign is dropped: "+7" gives 7, while "+" alone, "++7" and "-7" are invalid.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty())
      return std::unexpected("invalid digit found in string");
  }
  constexpr T kMax = std::numeric_limits<T>::max();
  T number = 0;
  // Left to right, so the first fault met decides the reason.
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::unexpected("invalid digit found in string");
    auto digit = static_cast<T>(c - '0');
    // Tested before the arithmetic, because unsigned overflow wraps silently. With 64 bits,
    // 1844674407370955161 passes the first test; a further digit 5 then just reaches the maximum,
    // and 6 is refused.
    if (number > kMax / 10 || number * 10 > kMax - digit) {
      return std::unexpected("number too large to fit in target type");
    }
    number = number * 10 + digit;
  }
  return number;
}

}  // namespace

std::expected<std::uint64_t, std::string> parse_u64(std::string_view text) {
  return parse_unsigned<std::uint64_t>(text);
}

std::expected<std::size_t, std::string> parse_whole_number(std::string_view text) {
  return parse_unsigned<std::size_t>(text);
}

}  // namespace harness
