// The last of the home rules, the one that differs by platform: where the
// kiv home lies when none of KIV_HOME, LOCALAPPDATA and USERPROFILE names it.
//
// On Windows there is no such place: the home is unnamed, and the first use
// of it stops with "LOCALAPPDATA or USERPROFILE must be set on Windows:
// NotPresent". A POSIX system usually sets none of those variables, so there
// the home follows the XDG base directory convention instead:
// $XDG_DATA_HOME/kiv, else $HOME/.local/share/kiv. Each variable counts only
// when it is an absolute path (an empty or relative value is ignored, as
// the convention asks); with neither, the home is unnamed with the message
// "KIV_HOME, XDG_DATA_HOME or HOME must be set".
//
// Platform layer: home_rules_posix.cpp, home_rules_windows.cpp. Only
// home.cpp calls this; everything else takes a Home.
//
// Thread safety: pure functions of the lookup.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "os/env.h"

namespace kiv {

// A home the environment cannot name: the fixed message of the fatal stop
// and the description of the cause after ": ".
struct UnnamedHome {
  std::string message;
  std::string cause;
};

// The last component of every default home.
inline constexpr std::string_view kDefaultHomeName = "kiv";

// The message of the stop when the Windows variables leave the home unnamed.
inline constexpr std::string_view kNoWindowsHomeMessage =
    "LOCALAPPDATA or USERPROFILE must be set on Windows";

// The home when KIV_HOME, LOCALAPPDATA and USERPROFILE are all unusable and
// USERPROFILE is absent (a USERPROFILE that is not Unicode stops on every
// platform, before this rule).
std::expected<std::filesystem::path, UnnamedHome> home_without_windows_variables(
    const EnvLookup& env);

// The cause text of a variable that could not be used: "NotPresent", or
// "NotUnicode(" with the quoted raw value and ")".
std::string unusable_variable_cause(const EnvValue& value);

}  // namespace kiv
