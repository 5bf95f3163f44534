// The sender's own perch, made sure of before it sends: an answer to a
// sender that does not listen then waits in its spool instead of finding
// no perch. Only a valid id gets one; the empty sender (anonymous) none.
//
// Thread safety: safe from any thread; others may create the same perch.
#pragma once

#include <string_view>

#include "home/home.h"

namespace kiv {

// Creates the perch directory of `from` when nothing stands at its path.
// Best effort: a failure (or a link at the name, never followed) is left
// for the answer's own send to meet.
void ensure_sender_perch(const Home& home, std::string_view from);

}  // namespace kiv
