// The baselines of direct delivery: the work a sender and a listening agent
// are required to do for one message, written directly against the C
// library and the SQLite C API, with none of this project's layers.
//
// Sender (baseline_direct_send): open .registry (the stores' open flags,
// busy timeout, WAL, the agents creation statement), look the target's
// address up, parse it, connect, write the length-prefixed frame, close.
//
// Listener (the kiv_baseline_listener program): bind 127.0.0.1:0, write its
// registry row, then one connection at a time: accept, read the length and
// the payload, check it is UTF-8, split the reply-to line, escape control
// characters, print "FROM: BODY" and flush.
//
// Thread safety: baseline_direct_send may run on several threads at once;
// each call opens its own connection and socket.
#pragma once

#include <string_view>

namespace kiv::bench {

// False when any step fails.
bool baseline_direct_send(std::string_view murlery, std::string_view target, std::string_view from,
                          std::string_view body);

}  // namespace kiv::bench
