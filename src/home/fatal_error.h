// The fatal stop of the core: the home directory cannot be located or a
// directory the core needs cannot be created, or the clock reads before 1970.
//
// The operation does not return; it throws FatalError whose text is the fixed
// message, ": " and the cause. Whoever runs the operation (the case harness,
// the command-line front) reports that text.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "base/panic.h"

namespace kiv {

class FatalError : public base::Panic {
 public:
  FatalError(std::string_view fixed_message, std::string_view cause,
             std::source_location where = std::source_location::current())
      : base::Panic(std::string(fixed_message) + ": " + std::string(cause), where) {}
};

}  // namespace kiv
