// The id of a tool server started without one: the working directory's
// name (the project a session works on), made safe for the id rule, and a
// short random suffix, so that many sessions sharing one configuration
// each get an agent of their own without any set-up.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace kiv::mcp {

// `directory_name` kept to letters, digits, '.', '_' and '-' (other runs
// become one '-'), at most 32 bytes, "agent" when nothing is left; then '-'
// and `suffix`. Always valid under the id rule.
std::string made_up_id(std::string_view directory_name, std::string_view suffix);

// Six random hex digits.
std::string random_suffix();

}  // namespace kiv::mcp
