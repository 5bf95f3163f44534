// Test support: a throwaway kiv home and an environment table for the code
// that takes an EnvLookup (scoped changes to the process environment, for
// the few tests that read it on purpose, are in support/scoped_env.h).
//
// TempHome makes a fresh directory under the system's temporary directory
// and names a kiv home at it (or at a path below it); it never changes the
// process environment. Code under test gets the home as a value
// (kiv_home()), the variables as a lookup (env()), and child processes get
// both through child_env(). When it goes, the tree is removed. Tests never
// see the real kiv home of the machine.
//
// Thread safety: a TempHome may be read from any thread once set up;
// set_env is for the test's own thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "home/home.h"
#include "os/env.h"
#include "support/scoped_env.h"

namespace kiv::test_support {

// An environment given as a table: a name with a value is present (not
// Unicode when the value is not UTF-8), a name with nullopt or no entry is
// absent.
using EnvTable = std::map<std::string, std::optional<std::string>>;
EnvLookup table_lookup(EnvTable table);

class TempHome {
 public:
  // The kiv home is root()/`kiv_home_below_root` (root() itself when
  // empty); that directory is not created, so tests see what creates it.
  explicit TempHome(std::string_view kiv_home_below_root = "");
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  // The fresh temporary directory.
  const std::filesystem::path& root() const { return root_; }
  // The path of the kiv home.
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path murlery() const { return home_ / "murlery"; }

  // The kiv home as the operations take it.
  Home kiv_home() const { return Home(home_); }

  // Sets (a value) or unsets (nullopt) a variable of this home's
  // environment; it starts with KIV_HOME naming the home.
  void set_env(const std::string& name, const std::optional<std::string>& value);
  EnvLookup env() const { return table_lookup(env_); }
  // The same variables as changes to a child's environment: set ones are
  // set, unset ones removed.
  const EnvTable& child_env() const { return env_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path home_;
  EnvTable env_;
};

// Writes `content` to `path`, creating missing parent directories; throws
// std::runtime_error when it cannot.
void write_file(const std::filesystem::path& path, std::string_view content);

// The file's content; throws std::runtime_error when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace kiv::test_support
