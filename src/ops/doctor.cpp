#include "ops/doctor.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/utf8.h"
#include "home/dir_listing.h"
#include "home/perch.h"
#include "ops/doctor_registry.h"
#include "os/file_io.h"
#include "os/path_text.h"
#include "os/process.h"
#include "storage/spool.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using Checks = std::vector<DoctorCheck>;

constexpr std::int64_t kSpoolMessageLimit = 100;
constexpr std::int64_t kSpoolCharLimit = 512000;

// Removes a file the doctor judged dead. A file already gone counts as
// removed; any other failure is worth telling the user, since the finding
// would otherwise claim a repair that did not happen. A directory at the
// name is no marker or pid file, even an empty one: it is refused.
std::optional<std::string> remove_failure(const fs::path& path) {
  const auto removed = remove_file(path);
  if (removed || removed.error().kind == FileError::Kind::NotFound)
    return std::nullopt;
  return removed.error().message();
}

std::string join(const std::vector<std::string_view>& parts) {
  std::string out;
  for (const auto part : parts) {
    if (!out.empty())
      out += ", ";
    out += part;
  }
  return out;
}

// Runs before anything else resolves the murlery or the status directory,
// so a fresh home shows them missing.
DoctorCheck layout_check(const Home& home) {
  const fs::path& root = home.ensure_root();
  std::vector<std::string_view> missing;
  for (const auto relative : kLayout) {
    if (!path_exists(home.layout_path(relative)))
      missing.push_back(relative);
  }
  if (missing.empty()) {
    return {"kiv layout", CheckStatus::Pass,
            "all subdirectories present at " + path_to_utf8_lossy(root)};
  }
  return {"kiv layout", CheckStatus::Fail, "missing: " + join(missing)};
}

DoctorCheck env_check(const EnvLookup& env) {
  std::vector<std::string_view> missing;
  if (!env("MURL").present())
    missing.push_back("$MURL");
  if (!env("LIVE").present())
    missing.push_back("$LIVE");
  if (missing.empty())
    return {"env vars", CheckStatus::Pass, "$MURL and $LIVE both set"};
  return {"env vars", CheckStatus::Warn,
          "missing: " + join(missing) + " (restart Claude Code to re-run the SessionStart hook)"};
}

void stale_perch_checks(const Murlery& murlery, bool fix, Checks& out) {
  const auto perches = list_directories(murlery.dir());
  if (!perches) {
    out.push_back({"stale perches", CheckStatus::Warn, "could not read murlery directory"});
    return;
  }
  int active = 0;
  bool any_stale = false;
  for (const auto& entry : *perches) {
    const Perch perch(entry.path);
    const fs::path ready = perch.ready_file();
    if (!path_exists(ready))
      continue;
    if (!is_stale(perch)) {
      ++active;
      continue;
    }
    any_stale = true;
    std::string detail = "stale (pid + parent_pid dead)";
    if (fix) {
      const auto failure = remove_failure(ready);
      detail = failure ? "stale -- could not remove ready file: " + *failure
                       : "stale -- removed ready file";
    }
    out.push_back({"perch:" + entry.name, CheckStatus::Warn, std::move(detail)});
  }
  if (!any_stale) {
    out.push_back(
        {"stale perches", CheckStatus::Pass, std::to_string(active) + " active, 0 stale"});
  }
}

// One optional "+", then only the digits 0 to 9, at most 4294967295.
std::optional<std::uint32_t> parse_pid(std::string_view text) {
  if (text.starts_with('+'))
    text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::optional<std::uint32_t> read_pid_file(const fs::path& path) {
  const auto text = read_file_bounded(path, kPidFileReadLimit);
  if (!text || !is_valid_utf8(*text))
    return std::nullopt;
  return parse_pid(trim_unicode_whitespace(*text));
}

void pid_file_checks(const Home& home, bool fix, Checks& out) {
  const auto entries = list_entries(home.status_dir());
  if (!entries)
    return;
  int alive = 0;
  bool any_dead = false;
  for (const auto& entry : *entries) {
    if (!is_wrapper_pid_file_name(entry.name))
      continue;
    const auto pid = read_pid_file(entry.path);
    if (!pid)
      continue;
    if (process_alive(*pid)) {
      ++alive;
      continue;
    }
    any_dead = true;
    std::string detail = "dead pid " + std::to_string(*pid);
    if (fix) {
      const auto failure = remove_failure(entry.path);
      detail += failure ? " -- could not remove: " + *failure : " -- removed";
    }
    out.push_back({"pid:" + entry.name, CheckStatus::Warn, std::move(detail)});
  }
  if (!any_dead) {
    out.push_back(
        {"pid files", CheckStatus::Pass, std::to_string(alive) + " wrapper pid files, all alive"});
  }
}

// Whole kilobytes, a tie going to the even number (the default rounding mode).
std::string kilobytes(std::int64_t chars) {
  return std::to_string(
      static_cast<std::int64_t>(std::nearbyint(static_cast<double>(chars) / 1024.0)));
}

void spool_checks(const Murlery& murlery, Checks& out) {
  const auto perches = list_directories(murlery.dir());
  if (!perches)
    return;
  bool any_full = false;
  for (const auto& entry : *perches) {
    // Through the listed directory: a name that is not valid Unicode would
    // name a new sibling directory once turned into text and back.
    const auto stats = spool_stats(Perch(entry.path), MissingPerch::Refuse);
    if (!stats)
      continue;
    if (stats->count <= kSpoolMessageLimit && stats->body_chars <= kSpoolCharLimit)
      continue;
    any_full = true;
    out.push_back({"spool:" + entry.name, CheckStatus::Warn,
                   std::to_string(stats->count) + " messages, " + kilobytes(stats->body_chars) +
                       "KB -- consider draining"});
  }
  if (!any_full)
    out.push_back({"spool capacity", CheckStatus::Pass, "all spools within limits"});
}

}  // namespace

DoctorOutcome doctor_result(const Home& home, const EnvLookup& env, bool fix) {
  Checks checks;
  // The layout is looked at before anything resolves the murlery or the
  // status directory, so a fresh home shows them missing.
  checks.push_back(layout_check(home));
  checks.push_back(env_check(env));
  const Murlery murlery = home.murlery();
  stale_perch_checks(murlery, fix, checks);
  checks.push_back(registry_check(murlery, fix));
  pid_file_checks(home, fix, checks);
  spool_checks(murlery, checks);

  DoctorOutcome outcome{
      .checks = std::move(checks), .pass_count = 0, .warn_count = 0, .fail_count = 0};
  for (const auto& check : outcome.checks) {
    switch (check.status) {
      case CheckStatus::Pass:
        ++outcome.pass_count;
        break;
      case CheckStatus::Warn:
        ++outcome.warn_count;
        break;
      case CheckStatus::Fail:
        ++outcome.fail_count;
        break;
    }
  }
  return outcome;
}

DoctorOutcome doctor_result(bool fix) {
  return doctor_result(Home::from_process_environment(), read_env, fix);
}

}  // namespace kiv
