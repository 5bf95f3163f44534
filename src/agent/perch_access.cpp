#include "agent/perch_access.h"

#include <system_error>

#include "os/file_io.h"
#include "os/path_text.h"

namespace kiv {

PerchPresence perch_presence(const Perch& perch) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(perch.dir(), error);
  if (status.type() == std::filesystem::file_type::not_found)
    return PerchPresence::Missing;
  // is_plain_directory: on Windows the status above takes a link or a
  // junction for the directory it leads to.
  if (!error && status.type() == std::filesystem::file_type::directory &&
      is_plain_directory(perch.dir())) {
    return PerchPresence::Directory;
  }
  return PerchPresence::Unusable;
}

AgentError unusable_perch_error(std::string_view id, const Perch& perch) {
  return {AgentError::Kind::PerchUnusable,
          "the perch of " + std::string(id) + " is not a directory of the home (a link, a file " +
              "or unreadable): " + path_to_utf8_lossy(perch.dir())};
}

}  // namespace kiv
