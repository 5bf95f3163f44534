/*
 * Feeds LineReader from a temporary file and checks how it splits input into lines, treats a line
 * over the bound and stops at the end.
 */
#include "mcp/line_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kiv::mcp {
namespace {

std::vector<ProtocolLine> lines_of(const std::string& input, std::size_t max_bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::tmpfile(), std::fclose);
  std::fwrite(input.data(), 1, input.size(), in.get());
  // Writing left the position at the end, where the reader would find nothing.
  std::rewind(in.get());
  LineReader reader(in.get(), max_bytes);
  std::vector<ProtocolLine> lines;
  while (auto line = reader.next())
    lines.push_back(*line);
  return lines;
}

TEST(LineReader, SplitsAtLineFeedsAndDropsWhatIsTooLong) {
  // With a bound of 5, the nine x's are too long but still yield an entry without text, so five
  // lines come back.
  const auto lines = lines_of("abc\r\n\n" + std::string(9, 'x') + "\nabcde\nlast", 5);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].text, "abc");
  EXPECT_EQ(lines[1].text, "");
  EXPECT_TRUE(lines[2].too_long);
  EXPECT_TRUE(lines[2].text.empty());
  EXPECT_EQ(lines[3].text, "abcde");  // exactly the bound is kept
  EXPECT_FALSE(lines[3].too_long);
  EXPECT_EQ(lines[4].text, "last");
}

TEST(LineReader, EndsAtTheEndOfInput) {
  EXPECT_TRUE(lines_of("", 5).empty());
}

}  // namespace
}  // namespace kiv::mcp
