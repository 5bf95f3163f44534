// The tool server as its agent's receiver: while the server runs it holds
// the agent's perch as `murl listen` does (agent/receiver.h), so that the
// agent is online, mail comes to it directly and acknowledged, and a
// killed server loses nothing it answered for. Its record says mode "mcp",
// state "live", no parent (a server whose assistant went ends with it, and
// one that crashed is offline at once) and the assistant's pid, by which
// the assistant's hooks find their session's agent (prompt_hook.h).
//
// When another live listener holds the perch: an id that was given stays,
// and the perch is tried again at most once a second (keep_trying()); the
// mail tools meanwhile answer that the mail is held elsewhere. A made-up
// id is made up again instead, a few times.
//
// Thread safety: one thread (the server's loop).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agent/message_sink.h"
#include "agent/receiver.h"
#include "home/home.h"

namespace kiv::mcp {

class AgentPresence {
 public:
  // `make_id` makes a new id when the one given to the server was made up;
  // empty when it was given. Notices go to standard error.
  AgentPresence(Home home, std::string id, std::function<std::string()> make_id);
  ~AgentPresence();
  AgentPresence(const AgentPresence&) = delete;
  AgentPresence& operator=(const AgentPresence&) = delete;

  // The agent's id, which a made-up id may have changed once at the start.
  const std::string& id() const { return id_; }

  // While the perch is not held: tries it again, at most once a second.
  void keep_trying();

  // Why the mail tools cannot read: another listener holds the mail, or the
  // perch could not be taken. Absent while the perch is held.
  std::optional<std::string> mail_held_elsewhere() const;

  // True once the receiver was asked to stop (a `poison` file, as `murl
  // stop` writes) or its network side failed: the server ends.
  bool stop_requested();

 private:
  void try_to_receive();

  Home home_;
  std::string id_;
  MessageSink sink_;
  std::unique_ptr<Receiver> receiver_;
  std::string refusal_;
  std::chrono::steady_clock::time_point next_try_;
};

}  // namespace kiv::mcp
