#pragma once

#include <cstdint>

#include "sim/model/objSim.h"

enum TWallSide : int32_t { wsTop = 0, wsRight = 1, wsLeft = 2, wsBottom = 3 };

/// Headings the reflection subtracts from, by wall.
extern const int32_t WallReflectionBase[4];

/// A world object that moves: once per frame it senses walls and other objects, turns
/// its speed and heading into a displacement and moves, unless it is pausing.
class TMobileObject : public TSimObject {
 public:
  TMobileObject() { FKind = TObjKind::okMobile; }

  /// Sense, UpdateVelocity, Move, in that order, while active.
  virtual void Step(const TRect& Arena, int32_t FrameRate);
  /// Walls first, then collisions: a collision turns the heading a bounce produced.
  virtual void Sense(const TRect& Arena);
  virtual void UpdateVelocity(int32_t FrameRate);
  /// Counts a pause down on the clock, or applies the displacement with the centre
  /// clamped into the arena.
  virtual void Move(const TRect& Arena);
  virtual int32_t ReflectedDirection(int32_t Direction, TWallSide Side);
  virtual void Bounce(TWallSide Side);
  virtual void Collide(TSimObject* Other);
  /// False while Collide would change nothing, so that the search for a collider can be
  /// left out; Collide itself still decides.
  virtual bool ReactsToCollisions() const { return true; }
  virtual void Activate() { FActive = true; }
  virtual void Deactivate() { FActive = false; }

  /// At most one wall per step, tested left, right, top, bottom.
  void CheckWalls(const TRect& Arena);
  /// Collides with the first other object in world order that touches this one.
  void CheckCollisions();
  /// Single precision, own half-size counted twice; pheromones never collide.
  bool CollidesWith(const TSimObject* Other) const;
  /// The collision test on positions and sizes: a body of half-size `size` at (x, y)
  /// touches one of `otherSize` at (ox, oy) closer than twice its own half-size plus the
  /// other's, compared in single precision.
  static bool Touches(double x, double y, int32_t size, double ox, double oy, int32_t otherSize) {
    const double dx = ox - x;
    const double dy = oy - y;
    const float d = static_cast<float>(dx * dx + dy * dy);
    const float r = static_cast<float>(2 * size + otherSize);
    return d < r * r;
  }
  /// Ignored while a pause is running.
  void Pause(int32_t Milliseconds);
  /// FDirection + Delta, plus 360 once when negative, remainder 360 (sign of dividend).
  int32_t TurnBy(int32_t Delta) const;
  /// Whole degrees from 0 to 359 toward Point, with the arc sine truncated.
  int32_t HeadingTo(const TDoublePoint& Point) const;

  int32_t FSpeed = 0;      ///< pixels per second
  int32_t FDirection = 0;  ///< degrees, 0 right, 90 up; not normalised
  int32_t FPauseLeft = 0;  ///< ms
  uint32_t FPauseTick = 0;
  bool FPaused = false;
  bool FReleased = false;
  bool FActive = false;
  double FDX = 0.0;
  double FDY = 0.0;
};

/// The cosine and sine of Direction * pi / 180, from a table made by that expression for
/// the headings that occur (so the same values), else computed.
void CosSinOfHeading(int32_t Direction, double& Cos, double& Sin);
/// trunc(asin(x) * 180 / pi) for x in [-1, 1], computed in doubles.
int32_t TruncAsinDegrees(double x);
/// The heading of an offset whose negated sine truncates to `Degrees` whole degrees:
/// 180 - Degrees left of the vertical (DX < 0), then one turn added to a negative result.
/// Written without branches: which side a mark lies on follows no pattern a predictor
/// learns.
inline int32_t HeadingOfDegrees(int32_t Degrees, double DX) {
  const int32_t left = DX < 0 ? 1 : 0;
  int32_t a = Degrees + left * (180 - 2 * Degrees);  // a lies in [-90, 270] now
  const auto negative = static_cast<int32_t>(static_cast<uint32_t>(a) >> 31);
  return a + 360 * negative;
}
/// The whole-degree heading, 0 to 359, of an offset (DX, DY) in screen axes (y down):
/// the truncated arc sine of -DY over the distance, mirrored on the left. A zero offset
/// has heading 0; a non-finite one gets a defined heading.
int32_t HeadingOfOffset(double DX, double DY);
