/*
 * Works out and draws an angle of v degrees centred on straight up, in a circle of radius 24 about
 * the picture's middle. The lines and the arc share the ends from DirectionIndicatorEnds, so they
 * meet.
 */
#include "settings/DirectionIndicator.h"

#include <cmath>

#include "platform/Numbers.h"

namespace {
constexpr double kPi = 3.141592653589793;
}

TIndicatorEnds DirectionIndicatorEnds(int32_t v, int32_t width, int32_t height) {
  const int32_t cx = width / 2;
  const int32_t cy = height / 2;
  // For v = 80 the left line is at 130 degrees and the right one at 50.
  const double a = (v / 2.0 + 90) * kPi / 180;
  const double b = (90 - v / 2.0) * kPi / 180;
  TIndicatorEnds e;
  // The sine is subtracted because y grows downward; v = 180 puts the right end at (cx + 24, cy).
  e.right = {TruncToInt32(std::cos(b) * 24 + cx), TruncToInt32(cy - std::sin(b) * 24)};
  e.left = {TruncToInt32(std::cos(a) * 24 + cx), TruncToInt32(cy - std::sin(a) * 24)};
  return e;
}

void DrawDirectionIndicator(TCanvas& Canvas, int32_t v, int32_t width, int32_t height,
                            const TPicture& ant) {
  const int32_t cx = width / 2;
  const int32_t cy = height / 2;
  Canvas.Draw(cx - ant.Width / 2, cy - ant.Height / 2, ant);
  // Without a clear brush the circle would be filled and cover the ant.
  Canvas.Brush.Style = TBrushStyle::bsClear;
  Canvas.Pen.Style = TPenStyle::psSolid;
  Canvas.Pen.Color = clSilver;
  Canvas.Ellipse(cx - 24, cy - 24, cx + 24, cy + 24);
  Canvas.Pen.Color = clBlue;
  Canvas.MoveTo(cx, cy);
  Canvas.LineTo(cx, cy - 24);
  Canvas.Pen.Color = clRed;
  const TIndicatorEnds e = DirectionIndicatorEnds(v, width, height);
  Canvas.MoveTo(cx, cy);
  Canvas.LineTo(e.right.X, e.right.Y);
  Canvas.MoveTo(cx, cy);
  Canvas.LineTo(e.left.X, e.left.Y);
  // Counter-clockwise from the right end to the left end: v degrees centred on up.
  Canvas.Arc(cx - 24, cy - 24, cx + 24, cy + 24, e.right.X, e.right.Y, e.left.X, e.left.Y);
}
