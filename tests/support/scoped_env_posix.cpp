/*
 * Copies the variable's old bytes aside before changing it, and the destructor writes them back or
 * unsets the name.
 */
#include <stdlib.h>

#include <stdexcept>

#include "support/scoped_env.h"

namespace kiv::test_support {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // The copy must come before the change below, which may invalidate the pointer getenv returned.
  if (const char* old = ::getenv(name_.c_str()))
    previous_ = old;
  const int rc = value ? ::setenv(name_.c_str(), value->c_str(), 1) : ::unsetenv(name_.c_str());
  if (rc != 0)
    throw std::runtime_error("cannot change environment variable " + name_);
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace kiv::test_support
