// Environment variables, and the lookup through which the home rules and the
// doctor read them.
//
// The process environment is read in exactly one place per platform:
// env_posix.cpp reads the byte string of a variable, env_windows.cpp its
// UTF-16 form. Either way the three answers are told apart: absent, present
// but not valid Unicode, present. Everything else takes an EnvLookup, so
// tests hand it a table instead of changing the process environment.
//
// Thread safety: read_env reads only; safe from any thread as long as no
// thread changes the environment at the same time.
#pragma once

#include <functional>
#include <string>

namespace kiv {

struct EnvValue {
  enum class Kind { Absent, NotUnicode, Present };
  Kind kind = Kind::Absent;
  // Present: the value as UTF-8. NotUnicode: the raw value in its
  // diagnostic form, double-quoted with each byte (POSIX) or unit (Windows)
  // that is not valid shown as an escape, e.g. "\xFF" or "\u{d800}".
  std::string text;

  bool present() const { return kind == Kind::Present; }
};

// A variable's value by name.
using EnvLookup = std::function<EnvValue(const char* name)>;

// Reads one variable of the process environment, afresh at every call.
EnvValue read_env(const char* name);

}  // namespace kiv
