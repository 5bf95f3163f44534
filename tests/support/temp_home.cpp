/*
 * Gives a test its own directory tree and an in-memory environment. The TempHome constructor makes
 * the root, derives the home path from it and records that path as KIV_HOME; set_env then edits
 * the same table, from which lookups are built. The destructor removes everything from the root
 * down.
 */
#include "support/temp_home.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "base/utf8.h"
#include "os/path_text.h"

namespace kiv::test_support {

namespace fs = std::filesystem;

EnvLookup table_lookup(EnvTable table) {
  // The lookup owns its table, so a later set_env does not reach a lookup that env() has already
  // handed out.
  return [table = std::move(table)](const char* name) -> EnvValue {
    const auto found = table.find(name);
    if (found == table.end() || !found->second)
      return {EnvValue::Kind::Absent, {}};
    // As a POSIX environment reads bytes that are not UTF-8.
    if (!is_valid_utf8(*found->second))
      return {EnvValue::Kind::NotUnicode, debug_quoted(*found->second)};
    return {EnvValue::Kind::Present, *found->second};
  };
}

namespace {

// A directory of its own under the system's temporary directory, readable
// by this user only; a name that is taken (by another test process) is
// passed over, as mkdtemp does.
fs::path make_fresh_directory() {
  const fs::path base = fs::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // The mask keeps 48 bits, which is 12 hex digits; with the 9-character prefix and the
    // terminator that takes 22 of the 32 bytes.
    std::snprintf(name, sizeof name, "kiv-test-%012llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFULL));
    std::error_code error;
    if (fs::create_directory(base / name, error)) {
      fs::permissions(base / name, fs::perms::owner_all, error);
      return base / name;
    }
    // An existing directory makes create_directory return false with no error set, so the loop
    // draws another name; a real error ends it at once.
    if (error)
      throw std::runtime_error("cannot create a directory in " + path_to_utf8_lossy(base) + ": " +
                               error.message());
  }
  throw std::runtime_error("no free temporary directory name in " + path_to_utf8_lossy(base));
}

}  // namespace

TempHome::TempHome(std::string_view kiv_home_below_root) : root_(make_fresh_directory()) {
  home_ = kiv_home_below_root.empty() ? root_ : root_ / kiv_home_below_root;
  env_["KIV_HOME"] = path_to_utf8_lossy(home_);
}

TempHome::~TempHome() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ignored);
}

void TempHome::set_env(const std::string& name, const std::optional<std::string>& value) {
  env_[name] = value;
}

void write_file(const fs::path& path, std::string_view content) {
  std::error_code error;
  // A failure here is not checked, because the open below then fails too and the final test
  // reports it.
  if (path.has_parent_path())
    fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a write that fails only now still shows in the test below.
  out.close();
  if (!out)
    throw std::runtime_error("cannot write " + path_to_utf8_lossy(path));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path_to_utf8_lossy(path));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kiv::test_support
