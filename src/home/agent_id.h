// Agent ids: the name of a perch directory, the registry key, the sender of
// a queued message. Before an id is joined onto a path it must be exactly
// one plain path component.
//
// Thread safety: pure functions and plain values.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

// The error value for an agent id that is not one plain path component.
struct InvalidId {
  std::string id;
  std::string message() const;  // "invalid agent id: \"<id>\""
};

// True when `id` can be joined onto a path as exactly one component: not
// empty, not "." or "..", no '/', '\\' or ':'.
bool is_valid_agent_id(std::string_view id);

}  // namespace kiv
