/*
 * Drives worlds with long seeded streams of random commands, once to see that no logic error is
 * thrown and once to compare the fast senses with the literal ones. The driver draws its choices
 * from the generator passed in, so equal seeds and equal clocks give both worlds the same choices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "fuzz/CommandDriver.h"

TEST(RandomCommands, AHundredThousandCommandsKeepTheWorldSound) {
  TManualClock clock(5000);
  TWorld world;
  std::mt19937_64 rng(20261215);
  TCommandDriver driver(world, clock, [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  });
  for (int i = 0; i < 100000; ++i) {
    try {
      driver.RunOne();
    } catch (const std::logic_error& e) {
      // FAIL returns from the test, so the index reported is that of the first failing command,
      // and the fixed seed lets a rerun reach it again.
      FAIL() << "after command " << i << ": " << e.what();
    }
  }
}

TEST(RandomCommands, TheFastAndTheLiteralWorldStayTheSame) {
  // The same seeded commands, extremes of every parameter included, in both worlds.
  const auto run = [](bool literal) {
    TManualClock clock(5000);
    std::vector<uint64_t> prints;
    {
      TWorld world;
      world.SetLiteral(literal);
      std::mt19937_64 rng(20261216);
      TCommandDriver driver(world, clock, [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
      });
      for (int i = 0; i < 20000; ++i) {
        driver.RunOne();
        // A fingerprint after each command, rather than one at the end, lets the mismatch below
        // name the first command where the worlds part.
        prints.push_back(driver.Fingerprint());
      }
    }
    return prints;
  };
  const std::vector<uint64_t> fast = run(false);
  const std::vector<uint64_t> literal = run(true);
  ASSERT_EQ(fast.size(), literal.size());
  const auto differ = std::mismatch(fast.begin(), fast.end(), literal.begin());
  EXPECT_TRUE(differ.first == fast.end())
      << "they differ after command " << (differ.first - fast.begin());
  // The commands did make a world worth comparing.
  EXPECT_NE(fast[fast.size() / 2], fast.back());
}
