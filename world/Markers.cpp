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

void TWorld::PlaceMarkers() {
  const int32_t centreX = FAreaWidth / 2;  // whole pixels
  const int32_t centreY = FAreaHeight / 2;
  shared().InPoint = {static_cast<double>(centreX), static_cast<double>(centreY)};
  shared().OutPoint = {static_cast<double>(int64_t{FAreaWidth} - 40),
                       static_cast<double>(int64_t{FAreaHeight} - 20)};
  FLastWidth = FAreaWidth;
  FLastHeight = FAreaHeight;
}

void TWorld::ResizeArea(int32_t w, int32_t h) {
  SetAreaSize(w, h);
  TDoublePoint& in = shared().InPoint;
  TDoublePoint& out = shared().OutPoint;
  // An axis is only scaled between two non-zero sizes: no division by zero, and a
  // window squeezed to nothing and back keeps its markers where they were. The size
  // remembered for that axis stays the last non-zero one.
  if (w != 0 && FLastWidth != 0) {
    in.X = w * in.X / FLastWidth;
    out.X = w * out.X / FLastWidth;
  }
  if (h != 0 && FLastHeight != 0) {
    in.Y = h * in.Y / FLastHeight;
    out.Y = h * out.Y / FLastHeight;
  }
  if (w != 0) FLastWidth = w;
  if (h != 0) FLastHeight = h;
}

bool TWorld::HitsIn(int32_t X, int32_t Y) const {
  return hits(Context().InPoint, X, Y);
}

bool TWorld::HitsOut(int32_t X, int32_t Y) const {
  return hits(Context().OutPoint, X, Y);
}
