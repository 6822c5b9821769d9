/*
 * Checks how typed text becomes a number of ants, where they start around IN, and what each
 * release writes to the event log. The first release starts the timer, and whether it is running
 * decides if a later one clears the log or appends to it. Ant numbers come from a counter in the
 * shared context that outlives both.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/SimFixture.h"

class ReleaseTest : public SimTest {
 protected:
  ReleaseTest() { ctx().InPoint = {400, 300}; }
  TDoublePoint Pos(size_t i) { return {world.Objects()[i]->FX, world.Objects()[i]->FY}; }
  /// The k-th ring position around IN.
  static TDoublePoint Ring(int k) {
    // Ten ants to a ring, starting at 36 degrees: k = 0 lies at radius 20, k = 9 at 360 degrees, k
    // = 10 at 36 degrees again with radius 40. The results are compared exactly, so the arithmetic
    // must round as the world's does.
    const double a = (k % 10 + 1) * 0.6283185307179586;
    const int r = k / 10;
    return {400 + std::cos(a) * (r + 1) * 20, 300 + std::sin(a) * (r + 1) * 20};
  }
};

TEST_F(ReleaseTest, CountsAndPlacesFromTheTypedText) {
  struct Case {
    const char* text;
    size_t ants;
    bool onIn;
  } cases[] = {{"", 1, true},      {"abc", 1, true},  {"7 ", 1, true},   {" 7", 7, false},
               {"$10", 16, false}, {"0", 1, false},   {"-5", 1, false},  {"-9", 1, false},
               {"-10", 0, false},  {"10", 10, false}, {"11", 11, false}, {"25", 25, false}};
  for (const auto& c : cases) {
    world.Objects().Clear();
    world.StopTimer();
    EXPECT_EQ(TWorld::AntsToRelease(c.text), static_cast<int64_t>(c.ants)) << c.text;
    world.ReleaseFromText(c.text, asSearching, BuiltInAntParams());
    // Holds for "-10" too, which releases no ant.
    EXPECT_TRUE(world.Log().FTimerRunning) << c.text;
    ASSERT_EQ(world.Objects().Count(), c.ants) << c.text;
    for (size_t i = 0; i < c.ants; ++i) {
      const TDoublePoint want = c.onIn ? ctx().InPoint : Ring(static_cast<int>(i));
      EXPECT_EQ(Pos(i).X, want.X) << c.text << " #" << i;
      EXPECT_EQ(Pos(i).Y, want.Y) << c.text << " #" << i;
      EXPECT_EQ(static_cast<TAnt*>(world.Objects()[i])->FState, asSearching);
    }
  }
}

TEST_F(ReleaseTest, RingsAreTwentyPixelsApartAt36Degrees) {
  world.ReleaseAnts(11, asRegular, BuiltInAntParams());
  EXPECT_NEAR(Pos(0).X - 400, 16.18034, 1e-5);
  EXPECT_NEAR(Pos(0).Y - 300, 11.75571, 1e-5);
  EXPECT_NEAR(Pos(9).X - 400, 20, 1e-12);  // 360 degrees
  EXPECT_NEAR(Pos(10).X - 400, 2 * 16.18034, 1e-5);
}

TEST_F(ReleaseTest, EachReleaseIsRecordedAfterItEnters) {
  world.SetAreaSize(800, 600);
  ctx().InPoint = {400, 300};
  ctx().OutPoint = {760, 580};
  ctx().AntCounter = 3;
  clock.Set(5000);
  world.StartTimer();
  clock.Set(6500);
  world.ReleaseAnt({1, 1}, asRegular, BuiltInAntParams());
  // 6500 - 5000 ms, the count with this ant in it, 800 * 600, and the distance from IN to OUT,
  // sqrt(360² + 280²), not from the ant's own place.
  EXPECT_EQ(world.Log().FEventLog.back(), "1500,ant_3,I,1,480000,456.1");
}

TEST_F(ReleaseTest, TheFirstReleaseClearsTheRecordsLaterOnesAppend) {
  world.ReleaseFromText("1", asRegular, BuiltInAntParams());  // an earlier experiment
  world.ClearAll();  // its ant recorded out, the timer stopped
  ASSERT_EQ(world.Log().FEventLog.size(), 2u);
  world.ReleaseFromText("3", asRegular, BuiltInAntParams());
  ASSERT_EQ(world.Log().FEventLog.size(), 3u);
  // The log was emptied but the numbering went on from ant_1.
  EXPECT_NE(world.Log().FEventLog[0].find(",ant_2,I,1,"), std::string::npos);
  EXPECT_NE(world.Log().FEventLog[2].find(",I,3,"), std::string::npos);
  world.ReleaseFromText("2", asRegular, BuiltInAntParams());
  EXPECT_EQ(world.Log().FEventLog.size(), 5u);
  EXPECT_NE(world.Log().FEventLog[4].find(",ant_6,I,5,"), std::string::npos);
}
