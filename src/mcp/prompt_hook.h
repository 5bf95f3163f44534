// `murl hook prompt`: what a coding assistant's prompt hook tells the model
// before each prompt, one line when mail waits for the session's agent and
// nothing otherwise. It runs before every prompt, so it only looks: no
// directory, perch or spool is created and nothing is marked.
//
// The session's agent is the one named, else the one whose tool server
// (`murl mcp`, agent_presence.h) was started by an assistant that is an
// ancestor of the hook: the nearest such ancestor, and of its servers the
// one started last.
//
// Thread safety: reads the file system only; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "home/home.h"

namespace kiv::mcp {

// The agent whose running tool server names one of `ancestors` (nearest
// first) as its assistant.
std::optional<std::string> session_agent(const Home& home,
                                         std::span<const std::uint32_t> ancestors);

// "2 unread messages for alice, from bob and carol: use read_messages", or
// absent when nothing waits for `id` or its spool cannot be read.
std::optional<std::string> waiting_mail_line(const Home& home, std::string_view id);

}  // namespace kiv::mcp
