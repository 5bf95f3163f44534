// Environment variables, read afresh at every call.
//
// Platform layer: env_posix.cpp reads the byte string of the variable,
// env_windows.cpp its UTF-16 form. Either way the three answers are told
// apart: absent, present but not valid Unicode, present.
//
// Thread safety: reads only; safe to call from any thread as long as no
// thread changes the environment at the same time.
#pragma once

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

EnvValue read_env(const char* name);

}  // namespace kiv
