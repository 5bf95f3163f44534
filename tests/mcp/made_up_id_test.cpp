/*
 * Checks that an id made from a directory's name and a suffix is valid for awkward names too, and
 * that random suffixes vary.
 */
#include "mcp/made_up_id.h"

#include <gtest/gtest.h>

#include "home/agent_id.h"

namespace kiv::mcp {
namespace {

// Fifty letters are cut to 32, so with the dash and the six-character suffix the id is 39 long. A
// name with nothing usable becomes agent.
TEST(MadeUpId, KeepsTheDirectorysNameSafeForTheIdRule) {
  const std::pair<std::string, std::string> cases[] = {
      {"my-project", "my-project-abc123"},
      {"two words:here", "two-words-here-abc123"},
      {"..", "agent-abc123"},
      {"", "agent-abc123"},
      {".hidden", "hidden-abc123"},
      {"caf\xc3\xa9", "caf-abc123"},
      {std::string(50, 'a'), std::string(32, 'a') + "-abc123"},
  };
  for (const auto& [name, id] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(made_up_id(name, "abc123"), id);
    EXPECT_TRUE(is_valid_agent_id(made_up_id(name, "abc123")));
  }
}

TEST(MadeUpId, SuffixesDiffer) {
  const auto first = random_suffix();
  EXPECT_EQ(first.size(), 6u);
  EXPECT_NE(first, random_suffix());
}

}  // namespace
}  // namespace kiv::mcp
