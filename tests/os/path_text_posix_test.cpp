// POSIX only: windows_gaps.h, kBytesThatAreNotUtf8.
#include "os/path_text.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(PathTextTest, TextAndPathsRoundTripAndBadBytesAreReplaced) {
  // C3 A9 is the two-byte UTF-8 form of U+00E9.
  const std::string text = "murlery/\xC3\xA9t\xC3\xA9";
  const auto path = path_from_utf8(text);
  EXPECT_EQ(path_to_utf8_lossy(path), text);
  EXPECT_TRUE(path_is_unicode(path));

  // FF occurs nowhere in valid UTF-8, so this one byte becomes one U+FFFD, encoded EF BF BD.
  const std::filesystem::path raw(std::string("perch-\xFF"));
  EXPECT_FALSE(path_is_unicode(raw));
  EXPECT_EQ(path_to_utf8_lossy(raw), "perch-\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kiv
