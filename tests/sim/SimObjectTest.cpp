/*
 * Pins down the two basics of a simulation object, the whole-number box around its position and
 * the plain rectangle drawn from that box.
 */
#include <gtest/gtest.h>

#include "sim/model/objSim.h"
#include "support/RecordingCanvas.h"

// The centre is cut before the size is applied: -0.7 becomes 0 and the left edge -3, where
// rounding down would give -4.
TEST(SimObject, BoundsTruncateThePositionTowardZero) {
  struct Case {
    double x, y;
    int32_t size;
    TRect want;
  } cases[] = {{10.9, 20.2, 3, {7, 17, 13, 23}},
               {-0.7, 5.0, 3, {-3, 2, 3, 8}},
               {-1.5, -2.9, 2, {-3, -4, 1, 0}}};
  for (const auto& c : cases) {
    TSimObject o;
    o.FX = c.x;
    o.FY = c.y;
    o.FSize = c.size;
    EXPECT_EQ(o.GetBounds(), c.want) << c.x << "," << c.y;
  }
}

TEST(SimObject, BaseDrawUsesWhateverPenAndBrushTheCanvasHolds) {
  TSimObject o;
  o.FX = 10;
  o.FY = 10;
  o.FSize = 3;
  TRecordingCanvas c;
  c.Brush.Color = clRed;
  o.Draw(c);
  c.Brush.Color = clBlue;
  o.Draw(c);
  const auto rects = c.Of("Rectangle");
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].args, (std::vector<int32_t>{7, 7, 13, 13}));
  EXPECT_EQ(rects[0].brush.Color, clRed);
  EXPECT_EQ(rects[1].brush.Color, clBlue);
}
