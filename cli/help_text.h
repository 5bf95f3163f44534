// The help of murl: the layout of every --help page and the closing
// sections of the main one (environment, exit statuses, examples), which
// the manual page is generated from.
//
// Thread safety: immutable once made; the parser reads it on one thread.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace murl_cli {

// CLI11's layout, with the usage line of murl itself as people read it
// ("Usage: murl [OPTIONS] COMMAND [ARGS...]").
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override;
  // "-h, --help": the names of an option a blank apart, as people write
  // them.
  std::string make_option_name(const CLI::Option* option, bool is_positional) const override;
};

// The sections after the commands in `murl --help`; `examples` holds one
// line per command.
std::string main_help_footer(const std::vector<std::string>& examples);

}  // namespace murl_cli
