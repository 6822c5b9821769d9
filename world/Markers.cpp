#include "platform/Numbers.h"
#include "world/World.h"

namespace {

/// The marker's 17 x 17 hit area around its truncated centre, bounds inclusive.
bool hits(const TDoublePoint& marker, int32_t X, int32_t Y) {
  const int64_t mx = TruncToInt32(marker.X);
  const int64_t my = TruncToInt32(marker.Y);
  return mx - 8 <= X && X <= mx + 8 && my - 8 <= Y && Y <= my + 8;
}

}  // namespace

void TWorld::FormShow() {
  const int32_t centreX = FAreaWidth / 2;  // whole pixels
  const int32_t centreY = FAreaHeight / 2;
  Context().InPoint = {static_cast<double>(centreX), static_cast<double>(centreY)};
  Context().OutPoint = {static_cast<double>(int64_t{FAreaWidth} - 40),
                        static_cast<double>(int64_t{FAreaHeight} - 20)};
  FLastWidth = FAreaWidth;
  FLastHeight = FAreaHeight;
}

void TWorld::FormResize() {
  const int32_t w = FAreaWidth;
  const int32_t h = FAreaHeight;
  // An axis is only scaled between two non-zero sizes: no division by zero, and a
  // window squeezed to nothing and back keeps its markers where they were. The size
  // remembered for that axis stays the last non-zero one.
  if (w != 0 && FLastWidth != 0) {
    Context().InPoint.X = w * Context().InPoint.X / FLastWidth;
    Context().OutPoint.X = w * Context().OutPoint.X / FLastWidth;
  }
  if (h != 0 && FLastHeight != 0) {
    Context().InPoint.Y = h * Context().InPoint.Y / FLastHeight;
    Context().OutPoint.Y = h * Context().OutPoint.Y / FLastHeight;
  }
  if (w != 0) FLastWidth = w;
  if (h != 0) FLastHeight = h;
}

void TWorld::MouseDown(int32_t X, int32_t Y) {
  if (hits(Context().InPoint, X, Y)) FDragIn = true;
  if (hits(Context().OutPoint, X, Y)) FDragOut = true;
}

void TWorld::MouseMove(int32_t X, int32_t Y) {
  if (FDragIn) Context().InPoint = {static_cast<double>(X), static_cast<double>(Y)};
  if (FDragOut) Context().OutPoint = {static_cast<double>(X), static_cast<double>(Y)};
}

void TWorld::MouseUp(int32_t X, int32_t Y) {
  if (FDragIn) {
    Context().InPoint = {static_cast<double>(X), static_cast<double>(Y)};
    FDragIn = false;
  }
  if (FDragOut) {
    Context().OutPoint = {static_cast<double>(X), static_cast<double>(Y)};
    FDragOut = false;
  }
}
