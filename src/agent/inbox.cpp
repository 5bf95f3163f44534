/*
 * Drains one agent's spool into a sink behind a chain of checks, where the first failure ends the
 * call: the id must resolve to a perch, the perch must be a directory, and that directory must
 * open. Each failure comes back as an AgentError whose kind separates an unusable perch from
 * failed output.
 */
#include "agent/inbox.h"

#include <string>

#include "agent/perch_access.h"
#include "base/visible_text.h"
#include "os/dir_handle.h"
#include "os/path_text.h"

namespace kiv {

std::expected<DrainResult, AgentError> read_inbox(const Home& home, std::string_view id,
                                                  DrainMode mode, std::uint32_t max_bytes,
                                                  MessageSink& sink, int keep_days,
                                                  std::size_t max_messages) {
  const auto perch = home.perch(id);
  if (!perch)
    return std::unexpected(AgentError{AgentError::Kind::PerchUnusable, perch.error().message()});
  // Missing is kept apart from Unusable so that its message can name the directory looked for.
  switch (perch_presence(*perch)) {
    case PerchPresence::Missing:
      return std::unexpected(AgentError{AgentError::Kind::PerchUnusable,
                                        visible_text(id) + " has no perch (no directory " +
                                            path_to_utf8_lossy(perch->dir()) + ")"});
    case PerchPresence::Unusable:
      return std::unexpected(unusable_perch_error(id, *perch));
    case PerchPresence::Directory:
      break;
  }
  // Held open for the drain, so that its marker is taken from this perch
  // even if the perch is swapped for a link meanwhile.
  const auto dir = DirHandle::open(perch->dir());
  if (!dir)
    return std::unexpected(unusable_perch_error(id, *perch));
  DrainOptions options{mode, max_bytes, keep_days};
  options.max_messages = max_messages;
  // A borrowed pointer: `dir` must outlive the drain_spool call below.
  options.held = &*dir;
  auto drained = drain_spool(*perch, sink, options);
  // Tested before output_failed, so when both are set the caller hears of the spool. Either way
  // the DrainResult itself is not returned.
  if (drained.error) {
    return std::unexpected(AgentError{
        AgentError::Kind::PerchUnusable,
        "cannot read the spool of " + visible_text(id) + ": " + drained.error->to_string()});
  }
  if (drained.output_failed)
    return std::unexpected(AgentError{AgentError::Kind::Output, "standard output failed"});
  return drained;
}

}  // namespace kiv
