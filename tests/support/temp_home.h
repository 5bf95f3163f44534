// Test support: a throwaway kiv home and scoped changes to the environment.
//
// TempHome makes a fresh directory under the system's temporary directory,
// points KIV_HOME at it (or at a path below it) and, when it goes, restores
// every variable it changed and removes the tree. Tests never see the real
// kiv home of the machine.
//
// Thread safety: none. Changing the environment races with any thread that
// reads it, so use these only while the test runs on one thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::test_support {

// Sets (a value) or unsets (nullopt) one variable; the destructor puts back
// what was there before, including its absence.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

class TempHome {
 public:
  // KIV_HOME becomes root()/`kiv_home_below_root` (root() itself when
  // empty); that directory is not created, so tests see what creates it.
  explicit TempHome(std::string_view kiv_home_below_root = "");
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  // The fresh temporary directory.
  const std::filesystem::path& root() const { return root_; }
  // The path KIV_HOME names.
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path murlery() const { return home_ / "murlery"; }

  // Sets or unsets another variable until this home goes (restored in
  // reverse order of setting).
  void set_env(std::string name, const std::optional<std::string>& value);

 private:
  std::filesystem::path root_;
  std::filesystem::path home_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// Writes `content` to `path`, creating missing parent directories; throws
// std::runtime_error when it cannot.
void write_file(const std::filesystem::path& path, std::string_view content);

// The file's content; throws std::runtime_error when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace kiv::test_support
