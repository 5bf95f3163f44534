#include "os/home_rules.h"

#include "os/path_text.h"

namespace kiv {
namespace {

// The XDG convention ignores relative values: they would name a different
// home in every working directory.
bool usable_base(const EnvValue& value) {
  return value.present() && !value.text.empty() && value.text.front() == '/';
}

}  // namespace

std::expected<std::filesystem::path, UnnamedHome> home_without_windows_variables(
    const EnvLookup& env) {
  const EnvValue data_home = env("XDG_DATA_HOME");
  if (usable_base(data_home))
    return path_from_utf8(data_home.text) / kDefaultHomeName;
  const EnvValue user_home = env("HOME");
  if (usable_base(user_home))
    return path_from_utf8(user_home.text) / ".local" / "share" / kDefaultHomeName;
  // A HOME that is there but not Unicode is named as such, as the Windows
  // rule names a USERPROFILE of that kind; any other unusable HOME is one
  // that is not there.
  const std::string cause = user_home.kind == EnvValue::Kind::NotUnicode
                                ? unusable_variable_cause(user_home)
                                : unusable_variable_cause(EnvValue{});
  return std::unexpected(UnnamedHome{"KIV_HOME, XDG_DATA_HOME or HOME must be set", cause});
}

}  // namespace kiv
