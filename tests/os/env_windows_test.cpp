// The environment as Windows keeps it (UTF-16): absent, present, and a value
// that is not valid Unicode told apart.
#include "os/env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_wide_env_windows.h"

namespace kiv {
namespace {

using test_support::ScopedWideEnv;

TEST(EnvTest, AbsentNotUnicodeAndPresentAreToldApart) {
  {
    ScopedWideEnv unset(L"KIV_TEST_VAR", std::nullopt);
    EXPECT_EQ(read_env("KIV_TEST_VAR").kind, EnvValue::Kind::Absent);
  }
  {
    ScopedWideEnv empty(L"KIV_TEST_VAR", L"");
    EXPECT_EQ(read_env("KIV_TEST_VAR").kind, EnvValue::Kind::Present);
  }
  {
    ScopedWideEnv text(L"KIV_TEST_VAR", L"caf\u00e9");
    auto value = read_env("KIV_TEST_VAR");
    EXPECT_EQ(value.kind, EnvValue::Kind::Present);
    EXPECT_EQ(value.text, "caf\xc3\xa9");
  }
  {
    ScopedWideEnv lone_surrogate(L"KIV_TEST_VAR", std::wstring(L"a") + wchar_t(0xD800));
    auto value = read_env("KIV_TEST_VAR");
    EXPECT_EQ(value.kind, EnvValue::Kind::NotUnicode);
    EXPECT_EQ(value.text, "\"a\\u{d800}\"");
  }
}

}  // namespace
}  // namespace kiv
