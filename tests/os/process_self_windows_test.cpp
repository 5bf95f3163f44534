// The ids of this process and its parent, as Windows (or Wine) gives them.
#include "os/process.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(ProcessSelf, IdsOfThisProcessAndItsParent) {
  EXPECT_EQ(current_process_id(), GetCurrentProcessId());
  // Under Wine a process started from outside has no known parent.
  const auto parent = parent_process_id();
  if (parent) {
    EXPECT_NE(*parent, 0u);
    EXPECT_NE(*parent, GetCurrentProcessId());
  }
}

}  // namespace
}  // namespace kiv
