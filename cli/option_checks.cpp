/*
 * Builds CLI11 validators whose lambdas return an empty string to accept a value and a full
 * sentence to refuse it. They capture their limits and names by value, so they stay usable after
 * the function that made them returns.
 */
#include "cli/option_checks.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace murl_cli {
namespace {

std::string in_quotes(const std::string& text) {
  return "'" + text + "'";
}

}  // namespace

CLI::Validator whole_number(std::uint64_t low, std::uint64_t high, const std::string& label) {
  return CLI::Validator(
      [low, high, label](std::string& text) {
        std::uint64_t value = 0;
        const char* end = text.data() + text.size();
        // A number too large for 64 bits sets error and leaves value at 0, so the range test alone
        // would pass it when low is 0.
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        const bool digits =
            !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
        if (digits && error == std::errc() && stop == end && value >= low && value <= high)
          return std::string();
        return label + " must be a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not " + in_quotes(text);
      },
      "");
}

CLI::Validator seconds(double high) {
  return CLI::Validator(
      [high](std::string& text) {
        // Restricting the characters keeps out forms strtod would take, such as "1e3", "-1", "inf"
        // or "nan". ".5" and "5." pass, a lone "." does not.
        const bool shape =
            !text.empty() && std::ranges::count(text, '.') <= 1 &&
            std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
            text != ".";
        if (shape && std::strtod(text.c_str(), nullptr) <= high)
          return std::string();
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", high);
        return "SECONDS must be a number from 0 to " + std::string(limit) + ", not " +
               in_quotes(text);
      },
      "");
}

CLI::Validator one_of(const std::vector<std::string>& names, const std::string& label) {
  return CLI::Validator(
      [names, label](std::string& text) {
        if (std::ranges::find(names, text) != names.end())
          return std::string();
        std::string list;
        // Puts " or " before the last name and commas before the others: a, b, c gives "a, b or
        // c", and a single name stands alone.
        for (std::size_t i = 0; i < names.size(); ++i)
          list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
        return label + " must be " + list + ", not " + in_quotes(text);
      },
      "");
}

}  // namespace murl_cli
