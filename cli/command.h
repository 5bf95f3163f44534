// The commands of murl and what they share with the front.
//
// Each command lives in a file of its own and is registered by one
// function, register_<name>, that adds its subcommand to the parser with
// add_command and, in the subcommand's callback, sets CommandSet::chosen to
// the action that runs it. main lists the registration functions; the
// front (front.h) parses, runs the chosen action and turns its result into
// the exit status (exit_status.h).
//
// An action writes its results to console.out: for people, or as one line
// of compact JSON with --json (the outcome exactly as the core returns it).
// Errors go to console.err through report() and give kFailure; a fatal stop
// of the core propagates to the front, which reports it the same way.
//
// Thread safety: all of it runs on the main thread.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/exit_status.h"
#include "ops/outcomes.h"

namespace murl_cli {

struct CommandSet {
  // "murl send ..." lines, one per command, for the main help.
  std::vector<std::string> examples;
  // The action of the command the command line chose; empty when none.
  std::function<int(Console&)> chosen;
};

using RegisterCommand = void (*)(CLI::App& app, CommandSet& commands);

// Adds the subcommand `name` to `app` and records its example (shown in its
// own help and in murl's).
CLI::App* add_command(CLI::App& app, CommandSet& commands, const std::string& name,
                      const std::string& description, const std::string& example);

void register_send(CLI::App& app, CommandSet& commands);
void register_list(CLI::App& app, CommandSet& commands);
void register_stop(CLI::App& app, CommandSet& commands);
void register_doctor(CLI::App& app, CommandSet& commands);
void register_listen(CLI::App& app, CommandSet& commands);
void register_inbox(CLI::App& app, CommandSet& commands);
void register_ring(CLI::App& app, CommandSet& commands);
void register_whoami(CLI::App& app, CommandSet& commands);
void register_history(CLI::App& app, CommandSet& commands);
void register_mcp(CLI::App& app, CommandSet& commands);
void register_hook(CLI::App& app, CommandSet& commands);
// `murl help [COMMAND]`: the help of murl or of one command, as --help.
void register_help(CLI::App& app, CommandSet& commands);

// Reports a usage error of `command` ("murl: <text>", a `hint` when there
// is one, and where to look) and returns kUsage.
int usage_error(Console& console, std::string_view command, std::string_view text,
                std::string_view hint = {});

// "send, list, ...": the commands of `app`, in the order they were added.
std::string command_names(const CLI::App& app);

// Reports that `name` is no command of `app`, lists the commands and
// returns kUsage.
int unknown_command(Console& console, const CLI::App& app, std::string_view name);

// Writes the outcome's JSON line; only a whole document is written, so a
// consumer never sees half of one. kSuccess, or kFailure after reporting
// why the outcome had no JSON form.
template <typename Outcome>
int print_json(Console& console, const Outcome& outcome) {
  auto json = kiv::to_json(outcome);
  if (!json) {
    report(console, json.error());
    return kFailure;
  }
  console.out << *json << '\n';
  return kSuccess;
}

}  // namespace murl_cli
