// Every path of the kiv home, built in one place.
//
//   home/                    home_dir()     from KIV_HOME, else the default
//   home/murlery/            murlery_dir()  perches, .registry, .session-cache
//   home/murlery/<id>/       perch_dir(id)  never created here
//   home/murlery/<id>/ready  ready_path(id)
//   home/status/             status_dir()   tessel wrapper pid files
//
// Nothing is cached: each call reads the environment again and makes sure
// of each directory again (creating it when missing). A directory that
// cannot be located or created is a fatal stop (FatalError).
//
// Thread safety: safe from any thread; concurrent creation of the same
// directory by several threads or processes succeeds for all of them.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kiv {

// Fixed names below the home directory and in a perch.
inline constexpr std::string_view kMurleryName = "murlery";
inline constexpr std::string_view kStatusName = "status";
inline constexpr std::string_view kReadyName = "ready";

// The error value for an agent id that is not one plain path component.
struct InvalidId {
  std::string id;
  std::string message() const;  // "invalid agent id: \"<id>\""
};

// True when `id` can be joined onto a path as exactly one component: not
// empty, not "." or "..", no '/', '\\' or ':'.
bool is_valid_agent_id(std::string_view id);

// Makes sure `path` exists (anything standing there counts); otherwise
// creates it with all parents. A creation failure throws FatalError with
// `fixed_message` and the operating-system error.
void ensure_dir(const std::filesystem::path& path, std::string_view fixed_message);

std::filesystem::path default_home_dir();
std::filesystem::path home_dir();
std::filesystem::path murlery_dir();
std::filesystem::path status_dir();

// The perch directory of `id` (not created); the home and the murlery are
// made sure of first. A rejected id creates nothing.
std::expected<std::filesystem::path, InvalidId> perch_dir(std::string_view id);
std::expected<std::filesystem::path, InvalidId> ready_path(std::string_view id);

}  // namespace kiv
