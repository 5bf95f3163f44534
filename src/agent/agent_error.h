// The error of the agent layer: a sentence for the user, which murl prints
// after "murl: " before it exits with status 1.
//
// Thread safety: a plain value.
#pragma once

#include <string>

namespace kiv {

struct AgentError {
  std::string message;
};

}  // namespace kiv
