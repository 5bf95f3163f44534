// murl: the command-line front of the messaging core. Parses, dispatches to
// one subcommand and turns a fatal stop into "murl: <text>" and status 1.
// Usage errors give status 2.
#include <CLI/CLI.hpp>

#include <exception>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/terminal.h"
#include "cli/commands.h"

namespace {

std::string join_words(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += ' ';
    text += words[i];
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Send messages to local agents and look after their perches.", "murl"};
  app.set_version_flag("--version", MURL_VERSION);
  app.require_subcommand(1);

  murl_cli::OutputMode mode;
  std::function<int()> command;

  auto* send = app.add_subcommand("send", "Send a message to an agent");
  std::string target, from;
  std::vector<std::string> words;
  send->add_option("--from", from, "Sender agent id (default: empty)");
  send->add_flag("--json", mode.json, "Print the outcome as JSON");
  send->add_option("target", target, "Target agent id")->required();
  send->add_option("message", words, "Message words; none: read standard input");
  send->callback([&] {
    command = [&] {
      std::string body;
      if (words.empty()) {
        body.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
      } else {
        body = join_words(words);
      }
      return murl_cli::run_send(target, from, body, mode);
    };
  });

  auto* list = app.add_subcommand("list", "List the perches");
  bool online_only = false, live_only = false, tessels = false;
  list->add_flag("--online", online_only, "Only perches that are online");
  list->add_flag("--live", live_only, "Only perches whose state is live");
  list->add_flag("--tessels", tessels, "Include tessel perches");
  list->add_flag("--json", mode.json, "Print the outcome as JSON");
  list->callback([&] {
    command = [&] { return murl_cli::run_list(online_only, live_only, tessels, mode); };
  });

  auto* stop = app.add_subcommand("stop", "Stop one agent, or all of them");
  std::optional<std::string> id;
  bool all = false;
  stop->add_option("id", id, "Agent id to stop");
  auto* all_flag = stop->add_flag("--all", all, "Stop every agent that has a perch");
  stop->add_flag("--json", mode.json, "Print the outcome as JSON");
  all_flag->excludes(stop->get_option("id"));
  stop->callback([&] { command = [&] { return murl_cli::run_stop(id, all, mode); }; });

  auto* doctor = app.add_subcommand("doctor", "Check the kiv home and the agents");
  bool fix = false;
  doctor->add_flag("--fix", fix, "Repair stale ready markers, registry rows and pid files");
  doctor->add_flag("--json", mode.json, "Print the outcome as JSON");
  doctor->callback([&] { command = [&] { return murl_cli::run_doctor(fix, mode); }; });

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  mode.color = !mode.json && base::stdout_is_terminal() && base::enable_terminal_escapes();
  try {
    int status = command();
    std::cout.flush();
    return status;
  } catch (const std::exception& e) {
    std::cerr << "murl: " << e.what() << '\n';
    return 1;
  }
}
