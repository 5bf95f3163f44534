#include "home/home.h"

#include <system_error>

#include "home/fatal_error.h"
#include "os/file_io.h"
#include "os/home_rules.h"
#include "os/path_text.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMurleryName = "murlery";
constexpr std::string_view kStatusName = "status";

constexpr std::string_view kRegistryName = ".registry";
constexpr std::string_view kSessionCacheName = ".session-cache";

constexpr std::string_view kReadyName = "ready";
constexpr std::string_view kIdleReadyName = ".idle-ready";
constexpr std::string_view kHasMessagesName = ".has-messages";
constexpr std::string_view kPoisonName = "poison";
constexpr std::string_view kInfoName = "info.json";
constexpr std::string_view kSpoolName = "spool.db";
constexpr std::string_view kInboxName = "inbox";
constexpr std::string_view kListenLockName = ".listen-lock";

constexpr std::string_view kInboxMessageExtension = ".msg";

constexpr std::string_view kPidFilePrefix = ".tessel-wrapper-";
constexpr std::string_view kPidFileSuffix = ".pid";

constexpr std::string_view kCreateExplicitHome = "Failed to create KIV_HOME directory";
constexpr std::string_view kCreateDefaultHome = "Failed to create kiv home directory";

// The path leads the description so that a user sees which directory of
// the tree could not be made, not only why.
std::string os_error_text(const fs::path& path, const std::error_code& error) {
  return path_to_utf8_lossy(path) + ": " + error.message() + " (os error " +
         std::to_string(error.value()) + ")";
}

bool usable(const EnvValue& value) {
  return value.present() && !value.text.empty();
}

}  // namespace

bool is_wrapper_pid_file_name(std::string_view name) {
  return name.size() >= kPidFilePrefix.size() + kPidFileSuffix.size() &&
         name.starts_with(kPidFilePrefix) && name.ends_with(kPidFileSuffix);
}

bool is_inbox_message_file(const fs::path& file) {
  // extension() gives a name whose only dot leads it (".msg") no extension.
  return file.extension() == kInboxMessageExtension;
}

Murlery Perch::murlery() const {
  return Murlery(dir_.parent_path());
}

fs::path Perch::ready_file() const {
  return dir_ / kReadyName;
}
fs::path Perch::idle_ready_file() const {
  return dir_ / kIdleReadyName;
}
fs::path Perch::has_messages_file() const {
  return dir_ / kHasMessagesName;
}
fs::path Perch::poison_file() const {
  return dir_ / kPoisonName;
}
fs::path Perch::info_file() const {
  return dir_ / kInfoName;
}
fs::path Perch::spool_file() const {
  return dir_ / kSpoolName;
}
fs::path Perch::inbox_dir() const {
  return dir_ / kInboxName;
}
fs::path Perch::listen_lock_file() const {
  return dir_ / kListenLockName;
}

std::expected<Perch, InvalidId> Murlery::perch(std::string_view id) const {
  if (!is_valid_agent_id(id))
    return std::unexpected(InvalidId{std::string(id)});
  return Perch(dir_ / path_from_utf8(id));
}

fs::path Murlery::registry_file() const {
  return dir_ / kRegistryName;
}

fs::path Murlery::session_cache_file() const {
  return dir_ / kSessionCacheName;
}

Home Home::from_environment(const EnvLookup& env) {
  const EnvValue explicit_home = env("KIV_HOME");
  if (usable(explicit_home))
    return Home(path_from_utf8(explicit_home.text), kCreateExplicitHome);
  const EnvValue local = env("LOCALAPPDATA");
  if (usable(local))
    return Home(path_from_utf8(local.text) / kDefaultHomeName, kCreateDefaultHome);
  // Unlike LOCALAPPDATA, an empty USERPROFILE is used: it yields a relative
  // AppData/Local/kiv.
  const EnvValue profile = env("USERPROFILE");
  if (profile.kind == EnvValue::Kind::NotUnicode) {
    return Home(UnnamedHome{std::string(kNoWindowsHomeMessage), unusable_variable_cause(profile)});
  }
  if (profile.present()) {
    return Home(path_from_utf8(profile.text) / "AppData" / "Local" / kDefaultHomeName,
                kCreateDefaultHome);
  }
  auto fallback = home_without_windows_variables(env);
  if (!fallback)
    return Home(std::move(fallback.error()));
  return Home(std::move(*fallback), kCreateDefaultHome);
}

Home Home::from_process_environment() {
  return from_environment(read_env);
}

Home::Home(fs::path root) : Home(std::move(root), kCreateExplicitHome) {}

Home::Home(fs::path root, std::string_view create_message)
    : root_(std::move(root)), create_message_(create_message) {}

Home::Home(UnnamedHome unnamed) : unnamed_(std::move(unnamed)) {}

const fs::path& Home::root() const {
  if (unnamed_)
    throw FatalError(unnamed_->message, unnamed_->cause);
  return root_;
}

const fs::path& Home::ensure_root() const {
  ensure_dir(root(), create_message_);
  return root_;
}

fs::path Home::murlery_path() const {
  return root() / kMurleryName;
}

fs::path Home::status_path() const {
  return root() / kStatusName;
}

Murlery Home::murlery() const {
  // Below the home nothing may be a link (the stores open their files
  // refusing any), so paths are built on the home's real path, resolved
  // here once: a home that is itself reached through a link still works.
  fs::path dir = resolved_directory(ensure_root()) / kMurleryName;
  ensure_dir(dir, "Failed to create murlery directory");
  return Murlery(std::move(dir));
}

std::expected<Perch, InvalidId> Home::perch(std::string_view id) const {
  if (!is_valid_agent_id(id))
    return std::unexpected(InvalidId{std::string(id)});
  return murlery().perch(id);
}

fs::path Home::status_dir() const {
  ensure_root();
  fs::path dir = status_path();
  ensure_dir(dir, "Failed to create status directory");
  return dir;
}

fs::path Home::layout_path(std::string_view relative) const {
  return root() / path_from_utf8(relative);
}

void ensure_dir(const fs::path& path, std::string_view fixed_message) {
  // Anything standing at the path counts as present, even a regular file:
  // the operations that use it then fail in their own way.
  std::error_code error;
  const fs::file_status found = fs::status(path, error);
  if (!error && fs::exists(found))
    return;
  // A directory that appeared meanwhile (another process making the same
  // home) is success, not a failure.
  error = create_private_directories(path);
  if (error)
    throw FatalError(fixed_message, os_error_text(path, error));
}

}  // namespace kiv
