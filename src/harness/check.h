// The generic checks a case uses, each failing the case with the familiar
// text of its kind and the source position of the check:
//
//   check(cond, "cond as written")  "assertion failed: cond as written"
//   check_eq(left, right)           "assertion `left == right` failed\n  left: L\n right: R"
//   unwrap(result)                  "called `Result::unwrap()` on an `Err` value: \"error\""
//   fail("free text")               "free text"
//
// Every failure throws base::Panic, which the harness catches and reports as
// the running case's failure.
#pragma once

#include <concepts>
#include <expected>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "base/panic.h"
#include "base/utf8.h"

namespace harness {

// The diagnostic form of a value used by check_eq and unwrap; a text is
// shown quoted and escaped (kiv::debug_quoted).
template <typename T>
std::string debug_form(const T& value) {
  if constexpr (std::convertible_to<const T&, std::string_view>) {
    return kiv::debug_quoted(std::string_view(value));
  } else if constexpr (std::same_as<T, bool>) {
    return value ? "true" : "false";
  } else {
    std::ostringstream out;
    out << value;
    return out.str();
  }
}

[[noreturn]] inline void fail(const std::string& text,
                              std::source_location where = std::source_location::current()) {
  base::panic(text, where);
}

inline void check(bool condition, std::string_view condition_text,
                  std::source_location where = std::source_location::current()) {
  if (!condition) {
    fail("assertion failed: " + std::string(condition_text), where);
  }
}

template <typename L, typename R>
void check_eq(const L& left, const R& right,
              std::source_location where = std::source_location::current()) {
  if (!(left == right)) {
    fail("assertion `left == right` failed\n  left: " + debug_form(left) +
             "\n right: " + debug_form(right),
         where);
  }
}

template <typename T, typename E>
T unwrap(std::expected<T, E> result, std::source_location where = std::source_location::current()) {
  if (!result) {
    fail("called `Result::unwrap()` on an `Err` value: " + debug_form(result.error()), where);
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*result);
  }
}

}  // namespace harness
