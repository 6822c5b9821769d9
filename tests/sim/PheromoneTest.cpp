/*
 * Checks how a mark ages, from construction to being spent. Strength is the time left until expiry
 * divided by the original lifetime, and the drawn colour and the spent state follow from it.
 * Reinforcing pushes the expiry back, so strength can exceed 1. The last test covers the colour
 * blend on its own, including its rounding.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "sim/model/objPheromone.h"
#include "sim/model/uColor.h"
#include "support/RecordingCanvas.h"

class PheromoneTest : public ::testing::Test {
 protected:
  PheromoneTest() : clock(50000) {}
  // Must exist before a test builds a mark, because the constructor stamps the creation time from
  // the clock.
  TManualClock clock;
};

TEST_F(PheromoneTest, ConstructionAtTheWholePositionGiven) {
  TPheromone p(12, -3, nullptr, 20);
  EXPECT_EQ(p.FX, 12);
  EXPECT_EQ(p.FY, -3);
  EXPECT_EQ(p.FSize, 2);
  EXPECT_EQ(p.FName, "Pheromone");
  EXPECT_EQ(p.FCreated, 50000u);
  EXPECT_EQ(p.FExpires, 70000u);
  EXPECT_TRUE(p.IsPheromone());
}

// Halfway, 10 of 20 seconds remain, giving 0.5 and an even mix of navy and green. Past expiry the
// strength stays at 0 instead of going negative.
TEST_F(PheromoneTest, StrengthAndColourFadeOverTheLifetime) {
  TPheromone p(10, 10, nullptr, 20);
  struct Case {
    uint32_t age;
    double strength;
    TColor colour;
  } cases[] = {
      {0, 1.0, clNavy}, {10000, 0.5, RGB(0, 64, 64)}, {20000, 0.0, clGreen}, {30000, 0.0, clGreen}};
  for (const auto& c : cases) {
    clock.Set(50000 + c.age);
    EXPECT_DOUBLE_EQ(p.Strength(), c.strength) << c.age;
    TRecordingCanvas canvas;
    p.Draw(canvas);
    ASSERT_EQ(canvas.calls.size(), 1u);
    EXPECT_EQ(canvas.calls[0].brush.Color, c.colour) << c.age;
    EXPECT_EQ(canvas.calls[0].pen.Color, c.colour) << c.age;
    EXPECT_EQ(canvas.calls[0].args, (std::vector<int32_t>{8, 8, 12, 12}));
  }
  EXPECT_FALSE(p.IsReinforced());
}

TEST_F(PheromoneTest, AReinforcedMarkIsStrongerAndAqua) {
  TPheromone p(10, 10, nullptr, 20);
  p.FReinforcement = 20;
  // Expiry moves from 20 to 40 s while the divisor stays 20, hence 40 / 20 = 2. Aqua holds while
  // any strength remains and gives way to green at zero.
  p.Reinforce();
  EXPECT_TRUE(p.IsReinforced());
  EXPECT_DOUBLE_EQ(p.Strength(), 2.0);
  TRecordingCanvas canvas;
  p.Draw(canvas);
  EXPECT_EQ(canvas.calls[0].brush.Color, clAqua);
  clock.Advance(20000);
  EXPECT_DOUBLE_EQ(p.Strength(), 1.0);
  p.Draw(canvas);
  EXPECT_EQ(canvas.calls[1].brush.Color, clAqua);
  clock.Advance(20000);
  EXPECT_DOUBLE_EQ(p.Strength(), 0.0);
  p.Draw(canvas);
  EXPECT_EQ(canvas.calls[2].brush.Color, clGreen);
}

TEST_F(PheromoneTest, SpentOnceItsStrengthIsZero) {
  TPheromone p(10, 10, nullptr, 1);
  EXPECT_FALSE(p.IsSpent());
  clock.Advance(999);
  EXPECT_FALSE(p.IsSpent());
  clock.Advance(1);
  EXPECT_TRUE(p.IsSpent());
  p.FReinforcement = 1;
  p.Reinforce();
  EXPECT_FALSE(p.IsSpent());
}

// The extension counts from the old expiry, not from now: 10 + 5 = 15 s leaves 1 s at age 14, or
// 0.1. At age 24 the next expiry, 20 s, is already past.
TEST_F(PheromoneTest, ReinforcingASpentMarkOnlyRevivesItWithinTheReinforcement) {
  TPheromone p(0, 0, nullptr, 10);
  p.FReinforcement = 5;
  clock.Advance(14000);  // spent 4 s ago
  p.Reinforce();
  EXPECT_DOUBLE_EQ(p.Strength(), 0.1);
  clock.Advance(10000);  // spent 9 s ago
  p.Reinforce();
  EXPECT_DOUBLE_EQ(p.Strength(), 0.0);
}

TEST_F(PheromoneTest, ReinforcementCountsAcrossTheClockWrap) {
  // First expiry just before the clock wraps, the reinforced one after it.
  clock.Set(0xFFFFFFFFu - 15000);
  TPheromone p(0, 0, nullptr, 10);
  p.FReinforcement = 20;
  EXPECT_FALSE(p.IsReinforced());
  p.Reinforce();
  EXPECT_TRUE(p.IsReinforced());
  // 30 s remain of a 10 s lifetime, although the new expiry is numerically smaller than the old
  // one.
  EXPECT_DOUBLE_EQ(p.Strength(), 3.0);
}

// Fractions outside 0..1 are clamped to the end colours, and halves round to the even neighbour.
TEST(BlendColor, EndsAndTies) {
  EXPECT_EQ(BlendColor(clGreen, clAqua, 0), clGreen);
  EXPECT_EQ(BlendColor(clGreen, clAqua, -1), clGreen);
  EXPECT_EQ(BlendColor(clGreen, clAqua, 1), clAqua);
  EXPECT_EQ(BlendColor(clGreen, clAqua, 2), clAqua);
  EXPECT_EQ(BlendColor(clGreen, clAqua, 0.5), RGB(0, 192, 128));  // 191.5 -> 192, 127.5 -> 128
  EXPECT_EQ(GetBValue(BlendColor(RGB(0, 0, 0), RGB(0, 0, 253), 0.5)), 126);  // 126.5 -> 126
  EXPECT_EQ(BlendColor(clGreen, clNavy, 0.5), RGB(0, 64, 64));
}
