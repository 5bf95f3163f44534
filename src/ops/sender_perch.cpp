#include "ops/sender_perch.h"

#include "os/file_io.h"

namespace kiv {

void ensure_sender_perch(const Home& home, std::string_view from) {
  if (from.empty() || !is_valid_agent_id(from))
    return;
  const auto perch = home.perch(from);
  if (!perch)
    return;
  // Private like every directory murl makes; what stands there already,
  // a link included, is neither followed nor replaced.
  (void)create_private_directories(perch->dir());
}

}  // namespace kiv
