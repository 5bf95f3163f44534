// POSIX only: windows_gaps.h, kBytesThatAreNotUtf8.
#include "os/env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/temp_home.h"

namespace kiv {
namespace {

using test_support::ScopedEnv;

TEST(EnvTest, AbsentNotUnicodeAndPresentAreToldApart) {
  const char* name = "KIV_ENV_TEST_VARIABLE";
  {
    ScopedEnv unset(name, std::nullopt);
    EXPECT_EQ(read_env(name).kind, EnvValue::Kind::Absent);
  }
  {
    // A variable set to nothing is present with empty text, not absent.
    ScopedEnv empty(name, "");
    const EnvValue value = read_env(name);
    EXPECT_EQ(value.kind, EnvValue::Kind::Present);
    EXPECT_EQ(value.text, "");
  }
  {
    // Valid text comes back unchanged, its backslashes not escaped.
    ScopedEnv text(name, "C:\\Users\\\xC3\xA9");
    const EnvValue value = read_env(name);
    EXPECT_TRUE(value.present());
    EXPECT_EQ(value.text, "C:\\Users\\\xC3\xA9");
  }
  {
    // The literal is split because a hex escape takes every hex digit that follows, and b is one.
    // ED A0 80 would encode a surrogate, which UTF-8 forbids.
    ScopedEnv bad(name,
                  "a\xFF"
                  "b\xED\xA0\x80");
    const EnvValue value = read_env(name);
    EXPECT_EQ(value.kind, EnvValue::Kind::NotUnicode);
    // Text that is not Unicode comes back quoted, with each bad byte escaped and the valid letters
    // kept.
    EXPECT_EQ(value.text, R"("a\xFFb\xED\xA0\x80")");
  }
  // Each read sees the environment as it is now.
  EXPECT_EQ(read_env(name).kind, EnvValue::Kind::Absent);
}

}  // namespace
}  // namespace kiv
