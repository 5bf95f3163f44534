#include "support/temp_home.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "base/utf8.h"

namespace kiv::test_support {

namespace fs = std::filesystem;

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* old = ::getenv(name_.c_str()))
    previous_ = old;
  const int rc = value ? ::setenv(name_.c_str(), value->c_str(), 1) : ::unsetenv(name_.c_str());
  if (rc != 0)
    throw std::runtime_error("cannot change environment variable " + name_);
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

EnvLookup table_lookup(EnvTable table) {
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

TempHome::TempHome(std::string_view kiv_home_below_root) {
  std::string pattern = (fs::temp_directory_path() / "kiv-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed for " + pattern);
  }
  root_ = pattern;
  home_ = kiv_home_below_root.empty() ? root_ : root_ / kiv_home_below_root;
  env_["KIV_HOME"] = home_.string();
}

TempHome::~TempHome() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void TempHome::set_env(const std::string& name, const std::optional<std::string>& value) {
  env_[name] = value;
}

void write_file(const fs::path& path, std::string_view content) {
  std::error_code error;
  if (path.has_parent_path())
    fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out)
    throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kiv::test_support
