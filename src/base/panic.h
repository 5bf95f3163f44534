// A panic: the stop of the current piece of work with a failure text and the
// source position that raised it.
//
// Code throws `base::Panic` (or a type derived from it) where the work cannot
// go on: a failed check in a case, a fatal stop of the core. Whoever runs the
// work (the case harness, a command-line front) catches it and reports the
// text; the source position lets a report say where the stop happened.
//
// Thread safety: a Panic is an immutable value once constructed.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

namespace base {

class Panic : public std::runtime_error {
 public:
  explicit Panic(const std::string& message,
                 std::source_location where = std::source_location::current())
      : std::runtime_error(message), where_(where) {}

  // Where the stop was raised.
  const std::source_location& where() const noexcept { return where_; }

 private:
  std::source_location where_;
};

// Throws a Panic with `message`, located at the caller.
[[noreturn]] inline void panic(const std::string& message,
                               std::source_location where = std::source_location::current()) {
  throw Panic(message, where);
}

}  // namespace base
