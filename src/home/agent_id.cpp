#include "home/agent_id.h"

namespace kiv {

std::string InvalidId::message() const {
  return "invalid agent id: \"" + id + "\"";
}

bool is_valid_agent_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..")
    return false;
  // ':' would name a drive or an alternate data stream on Windows.
  return id.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace kiv
