#include "mcp/agent_presence.h"

#include <cstdio>
#include <utility>

#include "base/visible_text.h"
#include "os/process.h"

namespace kiv::mcp {
namespace {

constexpr std::chrono::seconds kRetryEvery{1};
// A made-up id that another listener holds is made up again this often
// before the server settles for trying it again, as for a given id.
constexpr int kMadeUpTries = 8;

ReceiverOptions server_receiver() {
  ReceiverOptions options;
  options.mode = "mcp";
  options.state = PerchState::Live;
  // A server whose starter is already gone was adopted by init, which
  // stands for no assistant.
  if (const auto parent = parent_process_id(); parent && *parent > 1)
    options.assistant_pid = parent;
  return options;
}

}  // namespace

AgentPresence::AgentPresence(Home home, std::string id, std::function<std::string()> make_id)
    : home_(std::move(home)), id_(std::move(id)), sink_(stderr, stderr, OutputForm::Human) {
  try_to_receive();
  for (int tries = 1; make_id && !receiver_ && tries < kMadeUpTries; ++tries) {
    id_ = make_id();
    try_to_receive();
  }
}

AgentPresence::~AgentPresence() = default;

void AgentPresence::try_to_receive() {
  next_try_ = std::chrono::steady_clock::now() + kRetryEvery;
  auto started = Receiver::start(home_, id_, server_receiver(), sink_, {});
  if (!started) {
    refusal_ = started.error().message;
    return;
  }
  receiver_ = std::move(*started);
  refusal_.clear();
  if (!receiver_->mark_ready())
    sink_.note("cannot write the ready marker of " + visible_text(id_));
}

void AgentPresence::keep_trying() {
  if (!receiver_ && std::chrono::steady_clock::now() >= next_try_)
    try_to_receive();
}

std::optional<std::string> AgentPresence::mail_held_elsewhere() const {
  if (receiver_)
    return std::nullopt;
  return "the mail of " + visible_text(id_) + " is not this server's to read: " + refusal_ +
         ". The server tries again every second; sending works meanwhile.";
}

bool AgentPresence::stop_requested() {
  return receiver_ && (receiver_->take_poison() || receiver_->network_failed());
}

}  // namespace kiv::mcp
