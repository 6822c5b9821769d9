#include <gtest/gtest.h>

#include <random>

#include "fuzz/CommandDriver.h"

TEST(RandomCommands, AHundredThousandCommandsKeepTheWorldSound) {
  ResetSimulationGlobals();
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
      FAIL() << "after command " << i << ": " << e.what();
    }
  }
  ResetSimulationGlobals();
}
