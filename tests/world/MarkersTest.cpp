/*
 * Checks where IN and OUT are placed, how they follow a change of box size, and which pixels grab
 * them. A resize scales the positions held in the shared context, so markers are placed before a
 * test expects them to move.
 */
#include <gtest/gtest.h>

#include "support/SimFixture.h"

class MarkersTest : public SimTest {
 protected:
  void ShowAt(int32_t w, int32_t h) {
    world.SetAreaSize(w, h);
    world.PlaceMarkers();
  }
  void ResizeTo(int32_t w, int32_t h) { world.ResizeArea(w, h); }
};

TEST_F(MarkersTest, PlacementAndRescalingKeepProportions) {
  // IN takes the halved size, 471 / 2 = 235 rounded down; OUT lies 40 left of and 20 above the
  // bottom right corner.
  ShowAt(471, 670);
  EXPECT_EQ(ctx().InPoint.X, 235);
  EXPECT_EQ(ctx().InPoint.Y, 335);
  EXPECT_EQ(ctx().OutPoint.X, 431);
  EXPECT_EQ(ctx().OutPoint.Y, 650);
  ResizeTo(942, 1340);
  EXPECT_EQ(ctx().InPoint.X, 470);
  EXPECT_EQ(ctx().InPoint.Y, 670);
  EXPECT_EQ(ctx().OutPoint.X, 862);
  EXPECT_EQ(ctx().OutPoint.Y, 1300);
  ResizeTo(471, 670);
  EXPECT_EQ(ctx().InPoint.X, 235);
  EXPECT_EQ(ctx().InPoint.Y, 335);
  EXPECT_EQ(ctx().OutPoint.X, 431);
  EXPECT_EQ(ctx().OutPoint.Y, 650);
}

TEST_F(MarkersTest, ShowAtTheDesignedSizeThenMaximise) {
  ShowAt(471, 670);
  ResizeTo(1200, 800);
  EXPECT_DOUBLE_EQ(ctx().InPoint.X, 1200.0 * 235 / 471);
  EXPECT_NEAR(ctx().InPoint.X, 598.73, 0.005);
  EXPECT_DOUBLE_EQ(ctx().InPoint.Y, 400);
  EXPECT_NEAR(ctx().OutPoint.X, 1098.09, 0.005);
  EXPECT_NEAR(ctx().OutPoint.Y, 776.12, 0.005);
  ResizeTo(600, 400);  // the next resize scales from the size the last one left
  // 400 * 400 / 800; scaling from the placed height of 670 would give about 239.
  EXPECT_DOUBLE_EQ(ctx().InPoint.Y, 200);
}

TEST_F(MarkersTest, AZeroSizeNeverDividesAndLosesNoPosition) {
  ResizeTo(300, 200);  // before the first placement: nothing to scale from
  EXPECT_EQ(ctx().InPoint.X, 0);
  ShowAt(400, 300);
  ResizeTo(0, 0);
  EXPECT_EQ(ctx().InPoint.X, 200);
  EXPECT_EQ(ctx().InPoint.Y, 150);
  // The zero size has not become the base: 200 * 800 / 400 = 400.
  ResizeTo(800, 600);
  EXPECT_EQ(ctx().InPoint.X, 400);
  EXPECT_EQ(ctx().InPoint.Y, 300);
  EXPECT_EQ(ctx().OutPoint.X, 720);
}

// The centre is truncated towards zero and reaches 8 pixels each way. -0.5 becomes 0, so -8 grabs
// and -9 does not; rounding down would let -9 in.
TEST_F(MarkersTest, HitAreasAreInclusiveSeventeenPixelSquares) {
  struct Case {
    TDoublePoint in;
    int32_t x, y;
    bool grabs;
  } cases[] = {{{235, 335}, 243, 343, true},    {{235, 335}, 244, 335, false},
               {{235, 335}, 227, 327, true},    {{100.9, 50.2}, 92, 42, true},
               {{100.9, 50.2}, 108, 58, true},  {{100.9, 50.2}, 109, 50, false},
               {{100.9, 50.2}, 100, 41, false}, {{-0.5, 3}, -8, 11, true},
               {{-0.5, 3}, -9, 3, false}};
  for (const auto& c : cases) {
    world.MoveIn(c.in);
    world.MoveOut(TDoublePoint{c.in.Y, c.in.X});  // OUT's area is tested mirrored
    EXPECT_EQ(world.HitsIn(c.x, c.y), c.grabs) << c.x << "," << c.y;
    EXPECT_EQ(world.HitsOut(c.y, c.x), c.grabs) << c.y << "," << c.x;
  }
}
