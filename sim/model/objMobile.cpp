#include "sim/model/objMobile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "sim/model/WorldList.h"

const int32_t WallReflectionBase[4] = {360, 900, 540, 720};

namespace {

constexpr double kPi = 3.141592653589793;

/// The cosine and sine of a heading in whole degrees, as a displacement needs them.
struct TUnitStep {
  double c, s;
};

TUnitStep unitStepOf(int32_t Direction) {
  const double heading = Direction * kPi / 180;
  return {std::cos(heading), std::sin(heading)};
}

/// unitStepOf for every heading a step can hold (turns keep it within a turn or two of
/// 0 to 359), computed once by the same function: a lookup gives the identical values.
class TUnitSteps {
 public:
  static constexpr int32_t kLow = -720, kHigh = 1080;
  TUnitSteps() {
    for (int32_t d = kLow; d < kHigh; ++d) steps_[d - kLow] = unitStepOf(d);
  }
  TUnitStep operator()(int32_t Direction) const {
    if (Direction >= kLow && Direction < kHigh) return steps_[Direction - kLow];
    return unitStepOf(Direction);
  }

 private:
  TUnitStep steps_[kHigh - kLow];
};

const TUnitSteps kUnitSteps;

}  // namespace

void CosSinOfHeading(int32_t Direction, double& Cos, double& Sin) {
  const TUnitStep u = kUnitSteps(Direction);
  Cos = u.c;
  Sin = u.s;
}

void TMobileObject::Step(const TRect& Arena, int32_t FrameRate) {
  if (!FActive) return;
  Sense(Arena);
  UpdateVelocity(FrameRate);
  Move(Arena);
}

void TMobileObject::Sense(const TRect& Arena) {
  CheckWalls(Arena);
  CheckCollisions();
}

void TMobileObject::CheckWalls(const TRect& Arena) {
  // Differences and sums in floating point, then truncated; compared as whole numbers.
  if (TruncIsNegative(FX - FSize)) {
    Bounce(wsLeft);
  } else if (TruncExceeds(FX + FSize, Arena.Right)) {
    Bounce(wsRight);
  } else if (TruncIsNegative(FY - FSize)) {
    Bounce(wsTop);
  } else if (TruncExceeds(FY + FSize, Arena.Bottom)) {
    Bounce(wsBottom);
  }
}

void TMobileObject::Bounce(TWallSide Side) {
  FDirection = ReflectedDirection(FDirection, Side);
}

int32_t TMobileObject::ReflectedDirection(int32_t Direction, TWallSide Side) {
  int64_t b = WallReflectionBase[Side];
  // Headings 0 to 89 come out in their negative form; the test reads the object's own
  // heading, which is what every caller passes.
  if (FDirection >= 0 && FDirection < 90) b -= 720;
  return Wrap32((b - Direction) % 360);
}

void TMobileObject::CheckCollisions() {
  // An object that would not react need not look: Collide would change nothing.
  if (!FWorld || !ReactsToCollisions()) return;
  if (TSimObject* other = FWorld->Senses().FirstCollider(*this)) Collide(other);
}

bool TMobileObject::CollidesWith(const TSimObject* Other) const {
  if (Other->IsPheromone()) return false;
  return Touches(FX, FY, FSize, Other->FX, Other->FY, Other->FSize);
}

void TMobileObject::Collide(TSimObject* Other) {
  if (Other->IsMobile()) {
    FDirection = TurnBy(Wrap32(int64_t{static_cast<TMobileObject*>(Other)->FDirection} + 180));
  } else {
    FDirection = TurnBy(90);
  }
}

int32_t TMobileObject::TurnBy(int32_t Delta) const {
  int64_t a = Wrap32(int64_t{FDirection} + Delta);
  if (a < 0) a += 360;
  return Wrap32(a % 360);
}

void TMobileObject::UpdateVelocity(int32_t FrameRate) {
  const double f = FrameRate > 0 ? 1.0 / FrameRate : 1.0;
  const TUnitStep u = kUnitSteps(FDirection);
  const double step = FSpeed * f;
  FDX = u.c * step;
  FDY = -u.s * step;
}

void TMobileObject::Move(const TRect& Arena) {
  if (FPaused) {
    const uint32_t now = GetTickCount();
    // 32-bit wrap on both the clock difference and the countdown.
    FPauseLeft = static_cast<int32_t>(static_cast<uint32_t>(FPauseLeft) - (now - FPauseTick));
    FPauseTick = now;
    if (FPauseLeft <= 0) FPaused = false;
    return;
  }
  double nx = FX + FDX;
  double ny = FY + FDY;
  // "Not greater than" so that a NaN position is clamped too.
  if (!(nx > 0)) nx = FSize;
  if (!(Arena.Right > nx)) nx = Arena.Right - FSize;
  if (!(ny > 0)) ny = FSize;
  if (!(Arena.Bottom > ny)) ny = Arena.Bottom - FSize;
  FX = nx;
  FY = ny;
}

void TMobileObject::Pause(int32_t Milliseconds) {
  if (FPauseLeft > 0) return;
  FPauseLeft = Milliseconds;
  FPauseTick = GetTickCount();
  FPaused = true;
}

int32_t TruncAsinDegrees(double x) {
  return static_cast<int32_t>(TruncToWhole(std::asin(x) * 180 / kPi));
}

int32_t HeadingOfOffset(double DX, double DY) {
  const double dist = std::sqrt(DY * DY + DX * DX);
  double s = dist > 0 ? DY / dist : 0.0;
  // Only a non-finite or subnormal offset can leave [-1, 1]; it gets a defined heading
  // instead of undefined behaviour. Every ordinary offset is untouched.
  if (std::isnan(s)) s = 0.0;
  if (s > 1.0) s = 1.0;
  if (s < -1.0) s = -1.0;
  return HeadingOfDegrees(TruncAsinDegrees(-s), DX);
}

int32_t TMobileObject::HeadingTo(const TDoublePoint& Point) const {
  return HeadingOfOffset(Point.X - FX, Point.Y - FY);
}
