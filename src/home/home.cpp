#include "home/home.h"

#include <system_error>

#include "home/env.h"
#include "home/fatal_error.h"
#include "home/path_text.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

std::string os_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

// The cause names which way the variable was unusable; a value that is not
// Unicode is shown escaped so the report stays readable text.
std::string env_error_cause(const EnvValue& value) {
  if (value.kind == EnvValue::Kind::NotUnicode)
    return "NotUnicode(" + value.text + ")";
  return "NotPresent";
}

fs::path ensured(fs::path path, std::string_view fixed_message) {
  ensure_dir(path, fixed_message);
  return path;
}

}  // namespace

std::string InvalidId::message() const {
  return "invalid agent id: \"" + id + "\"";
}

bool is_valid_agent_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..")
    return false;
  return id.find_first_of("/\\:") == std::string_view::npos;
}

void ensure_dir(const fs::path& path, std::string_view fixed_message) {
  // Anything standing at the path counts as present, even a regular file:
  // the operations that use it then fail in their own way.
  std::error_code error;
  const fs::file_status found = fs::status(path, error);
  if (!error && fs::exists(found))
    return;
  // create_directories treats a directory that appeared meanwhile (another
  // process making the same home) as success, not as a failure.
  error.clear();
  fs::create_directories(path, error);
  if (error)
    throw FatalError(fixed_message, os_error_text(error));
}

fs::path default_home_dir() {
  const EnvValue local = read_env("LOCALAPPDATA");
  if (local.present() && !local.text.empty())
    return path_from_utf8(local.text) / "kiv";
  // Unlike LOCALAPPDATA, an empty USERPROFILE is used: it yields a relative
  // AppData/Local/kiv.
  const EnvValue profile = read_env("USERPROFILE");
  if (!profile.present()) {
    throw FatalError("LOCALAPPDATA or USERPROFILE must be set on Windows",
                     env_error_cause(profile));
  }
  return path_from_utf8(profile.text) / "AppData" / "Local" / "kiv";
}

fs::path home_dir() {
  const EnvValue explicit_home = read_env("KIV_HOME");
  if (explicit_home.present() && !explicit_home.text.empty()) {
    return ensured(path_from_utf8(explicit_home.text), "Failed to create KIV_HOME directory");
  }
  return ensured(default_home_dir(), "Failed to create kiv home directory");
}

fs::path murlery_dir() {
  return ensured(home_dir() / kMurleryName, "Failed to create murlery directory");
}

fs::path status_dir() {
  return ensured(home_dir() / kStatusName, "Failed to create status directory");
}

std::expected<fs::path, InvalidId> perch_dir(std::string_view id) {
  if (!is_valid_agent_id(id))
    return std::unexpected(InvalidId{std::string(id)});
  return murlery_dir() / path_from_utf8(id);
}

std::expected<fs::path, InvalidId> ready_path(std::string_view id) {
  auto perch = perch_dir(id);
  if (!perch)
    return perch;
  return *perch / kReadyName;
}

}  // namespace kiv
