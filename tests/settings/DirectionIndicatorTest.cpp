/*
 * Checks the geometry of the direction dial and the exact sequence of canvas calls that paints it,
 * with the end points from DirectionIndicatorEnds returning as the ends of the drawn lines and
 * arc.
 */
#include <gtest/gtest.h>

#include "settings/DirectionIndicator.h"
#include "support/RecordingCanvas.h"

TEST(DirectionIndicator, WorkedEndPoints) {
  // The ends lie v / 2 to either side of straight up, cut to whole pixels. For v = 80 and radius
  // 24, x = 24 + 24 sin 40 = 39.4 and y = 24 - 24 cos 40 = 5.6, which gives (39, 5).
  struct Case {
    int32_t v;
    TPoint right, left;
  } cases[] = {{80, {39, 5}, {8, 5}},
               {270, {40, 40}, {7, 40}},
               {90, {40, 7}, {7, 7}},
               {0, {24, 0}, {24, 0}}};
  for (const auto& c : cases) {
    const TIndicatorEnds e = DirectionIndicatorEnds(c.v, 48, 48);
    EXPECT_EQ(e.right, c.right) << c.v;
    EXPECT_EQ(e.left, c.left) << c.v;
  }
}

TEST(DirectionIndicator, DrawsAntCircleHeadingLinesAndArcInOrder) {
  TRecordingCanvas canvas;
  TPicture ant{23, 32, std::vector<uint32_t>(23 * 32, 0xFFFFFF)};
  DrawDirectionIndicator(canvas, 80, 48, 48, ant);
  std::vector<std::string> ops;
  for (const auto& c : canvas.calls) ops.push_back(c.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"Draw", "Ellipse", "MoveTo", "LineTo", "MoveTo",
                                           "LineTo", "MoveTo", "LineTo", "Arc"}));
  // Centred as 24 - 23 div 2 = 13; (48 - 23) div 2 would give 12.
  EXPECT_EQ(canvas.calls[0].args, (std::vector<int32_t>{13, 8, 23, 32}));
  EXPECT_EQ(canvas.calls[1].args, (std::vector<int32_t>{0, 0, 48, 48}));
  EXPECT_EQ(canvas.calls[1].pen.Color, clSilver);
  EXPECT_EQ(canvas.calls[1].brush.Style, TBrushStyle::bsClear);
  EXPECT_EQ(canvas.calls[3].args, (std::vector<int32_t>{24, 0}));
  EXPECT_EQ(canvas.calls[3].pen.Color, clBlue);
  EXPECT_EQ(canvas.calls[5].args, (std::vector<int32_t>{39, 5}));
  EXPECT_EQ(canvas.calls[7].args, (std::vector<int32_t>{8, 5}));
  EXPECT_EQ(canvas.calls[7].pen.Color, clRed);
  // After the box come the right end and then the left; their order settles which part of the
  // circle is drawn.
  EXPECT_EQ(canvas.calls[8].args, (std::vector<int32_t>{0, 0, 48, 48, 39, 5, 8, 5}));
  EXPECT_EQ(canvas.calls[8].pen.Color, clRed);
}
