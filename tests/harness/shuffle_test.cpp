// The shuffled order: a permutation fixed by the seed alone, the same on
// every platform, and end to end the order a seed gives a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "harness/harness_fixture_run.h"
#include "harness/shuffle.h"

namespace {

using namespace harness_test;

TEST(HarnessShuffle, OrderIsAPermutationFixedByTheSeed) {
  for (std::size_t count : {0u, 1u, 2u, 13u, 500u}) {
    std::vector<std::size_t> order = harness::shuffled_order(count, 99);
    EXPECT_EQ(order, harness::shuffled_order(count, 99)) << count;
    std::ranges::sort(order);
    std::vector<std::size_t> identity(count);
    std::iota(identity.begin(), identity.end(), std::size_t{0});
    EXPECT_EQ(order, identity) << count;
  }
  EXPECT_NE(harness::shuffled_order(13, 1), harness::shuffled_order(13, 2));
}

TEST(HarnessShuffle, OrderOfASeedNeverChanges) {
  // Users keep printed seeds to repeat a run, on any machine and after any
  // upgrade; these orders are part of the contract.
  EXPECT_EQ(harness::shuffled_order(10, 7),
            (std::vector<std::size_t>{0, 7, 4, 9, 3, 1, 2, 8, 6, 5}));
}

// The case names of a pretty run on one thread, in the order they ran.
std::vector<std::string> run_order(const std::string& out) {
  std::vector<std::string> names;
  const std::regex line(R"(test (\S+) \.\.\. ok)");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    names.push_back((*it)[1]);
  return names;
}

TEST(HarnessShuffle, SeedGivesTheRunItsOrderAndIsPrinted) {
  auto run = [](const std::string& seed) {
    return run_unstable({"--shuffle-seed", seed, "--test-threads", "1", "many_0"});
  };
  RunResult first = run("7");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_TRUE(first.out.starts_with("\nrunning 100 tests (shuffle seed: 7)\n")) << first.out;
  const std::vector<std::string> order = run_order(first.out);
  ASSERT_EQ(order.size(), 100u);
  EXPECT_FALSE(std::ranges::is_sorted(order));
  EXPECT_EQ(run_order(run("7").out), order);
  EXPECT_NE(run_order(run("8").out), order);
  EXPECT_EQ(run_order(run("18446744073709551615").out).size(), 100u);

  // Without a seed each run draws one and prints it; that seed repeats it.
  RunResult drawn = run_unstable({"--shuffle", "--test-threads", "1", "many_0"});
  std::smatch seed;
  ASSERT_TRUE(std::regex_search(drawn.out, seed, std::regex(R"(\(shuffle seed: (\d+)\))")));
  EXPECT_EQ(run_order(run(seed[1]).out), run_order(drawn.out));

  // The terse report prints the seed too; a listing keeps table order.
  EXPECT_TRUE(run_unstable({"--shuffle-seed", "7", "-q", "many_0"})
                  .out.starts_with("\nrunning 100 tests (shuffle seed: 7)\n"));
  RunResult listed = run_unstable({"--shuffle-seed", "7", "--list", "-q", "many_0"});
  EXPECT_TRUE(std::ranges::is_sorted(lines_of(listed.out))) << listed.out;
}

}  // namespace
