#include "sim/model/objAnts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "sim/model/WorldList.h"
#include "sim/model/objPheromone.h"

namespace {

double distanceOf(double dx, double dy) {
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The stochastic follow's arithmetic

double AngularWeight(int32_t A, int32_t B) {
  // The Gaussian's limit as B goes to 0: a spike at A = 0.
  if (B == 0) return A == 0 ? 1.0 : 0.0;
  const double q = static_cast<double>(A) / static_cast<double>(B);
  return std::exp(-0.5 * (q * q));
}

int32_t FoldedDifference(int32_t Direction, int32_t H) {
  const int64_t d = Wrap32(int64_t{Direction} - H);
  const int64_t size = std::llabs(d);
  return static_cast<int32_t>(size > 180 ? 360 - size : d);
}

void WeighByHeading(int32_t Direction, int32_t B, const int32_t* H, double* W, size_t n) {
  for (size_t i = 0; i < n; ++i) W[i] = AngularWeight(FoldedDifference(Direction, H[i]), B) * W[i];
}

void RunningSum(const double* DX, const double* DY, const double* W, size_t n, double& sx,
                double& sy) {
  sx = 0.0;
  sy = 0.0;
  for (size_t i = 0; i < n; ++i) {
    sx = (DX[i] + sx) * W[i];
    sy = (DY[i] + sy) * W[i];
  }
}

int32_t HeadingOfSum(const double* DX, const double* DY, const double* W, size_t n, double X,
                     double Y) {
  double sx = 0.0;
  double sy = 0.0;
  RunningSum(DX, DY, W, n, sx, sy);
  // Once a value is not finite, no later step makes it finite again (weights are finite
  // and never negative), so a finite result means every step was.
  if (std::isfinite(sx) && std::isfinite(sy)) return HeadingOfOffset((sx + X) - X, (sy + Y) - Y);
  // The running offset is multiplied by every later weight, so with many strong
  // reinforced marks it grows geometrically. Then it is kept as (sx, sy) x 2^scale,
  // every value exactly as written until a value would stop being finite.
  int scale = 0;
  sx = 0.0;
  sy = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double wi = W[i];
    double tx = (std::ldexp(DX[i], -scale) + sx) * wi;
    double ty = (std::ldexp(DY[i], -scale) + sy) * wi;
    while (!std::isfinite(tx) || !std::isfinite(ty)) {
      scale += 64;
      sx = std::ldexp(sx, -64);
      sy = std::ldexp(sy, -64);
      tx = (std::ldexp(DX[i], -scale) + sx) * wi;
      ty = (std::ldexp(DY[i], -scale) + sy) * wi;
    }
    sx = tx;
    sy = ty;
  }
  if (scale == 0) return HeadingOfOffset((sx + X) - X, (sy + Y) - Y);
  // Beyond the double range only the direction of the offset is left; bring it to unit
  // size by a power of two so that squaring it cannot overflow.
  const double size = std::fmax(std::fabs(sx), std::fabs(sy));
  const int e = size > 0 ? std::ilogb(size) : 0;
  return HeadingOfOffset(std::ldexp(sx, -e), std::ldexp(sy, -e));
}

// ---------------------------------------------------------------------------------------
// Construction and parameters

TAnt::TAnt(TWorldList& World) {
  FWorld = &World;
  TSimContext& world = World.Context();
  FFollowed = 0;
  FFollowedOwner = 0;
  FState = asRegular;
  // Ants made within one millisecond still get different seeds through the serial.
  world.RandSeed = GetTickCount() * static_cast<uint32_t>(world.AntCounter);
  FWalkBeforePause = world.Random(150);
  FDirection = world.Random(360);
  FSize = 3;
  FSpeed = 50;
  FName = "ant_" + std::to_string(world.AntCounter);
  world.AntCounter = Wrap32(int64_t{world.AntCounter} + 1);
  FWalkDistance = 0.0;
  FPherDistance = 0.0;
  // Drawn from this construction's own walk-before-pause, not the panel's.
  FNextTurnDistance = world.Random(FWalkBeforePause);
}

void TAnt::SetParams(const TAntParams& p) {
  FSpeed = p.FSpeed;
  FDirectionVariance = p.FDirectionVariance;
  FWalkBeforePause = p.FWalkBeforePause;
  FPheromoneSpacing = p.FPheromoneSpacing;
  FPherDuration = p.FPherDuration;
  FPherReinforcement = p.FPherReinforcement;
  FSensorialRadius = p.FSensorialRadius;
  FSearchingRadius = p.FSearchingRadius;
  FFollowsPher = p.FFollowsPher;
  FFollowsRPher = p.FFollowsRPher;
  FSearcherFollows = p.FSearcherFollows;
  FDropFollow = p.FDropFollow;
  FStochastic = p.FStochastic;
  FOnlyStopped = p.FOnlyStopped;
}

// ---------------------------------------------------------------------------------------
// One frame: sense, update velocity (Move is inherited)

void TAnt::Sense(const TRect& Arena) {
  TMobileObject::Sense(Arena);
  if (CheckOutPoint()) return;  // heading for OUT: nothing else steers this frame
  if (IsSearching() && FSearcherFollows) {
    SensePheromones(true);
    if (FStochastic) {
      FollowStochastic();
    } else {
      FollowPheromone();
    }
  }
  // A searching ant that started following above senses again here in the same frame.
  if ((FState & (asFollowing | asRegular)) != 0) {
    SensePheromones(false);
    if (FStochastic) {
      FollowStochastic();
    } else {
      FollowPheromone();
    }
  }
  if ((FState & asDestroying) != 0) {
    AimAtTrail();
    TouchTrail();
  }
  if ((FState & asReinforcing) != 0) {
    AimAtTrail();
    TouchTrail();
  }
}

void TAnt::UpdateVelocity(int32_t FrameRate) {
  // FDX, FDY still hold the previous frame's displacement here.
  LayPheromone(FDX, FDY);
  RandomWalk(FDX, FDY);
  TMobileObject::UpdateVelocity(FrameRate);
}

void TAnt::Collide(TSimObject* Other) {
  if (ReactsToCollisions()) TMobileObject::Collide(Other);
}

void TAnt::RandomWalk(double DX, double DY) {
  FWalkDistance += distanceOf(DX, DY);
  if (FWalkDistance < FNextTurnDistance) return;
  if (IsFollowing()) return;
  TSimContext& world = FWorld->Context();
  const int32_t amount = IsSearching() ? world.Random(40) + 20 : world.Random(FDirectionVariance);
  // The fraction rounds half to even: up to and including 0.5 turns one way.
  const int32_t sign = RoundHalfEven(world.RandomFraction()) == 0.0 ? -1 : 1;
  FDirection = TurnBy(Wrap32(int64_t{amount} * sign));
  FWalkDistance = 0.0;
  const int32_t halfWalk = FWalkBeforePause / 2;  // whole pixels
  FNextTurnDistance = world.Random(FWalkBeforePause) + halfWalk;
  if (FSpeed > 0) Pause(Wrap32(int64_t{TruncToInt32(50.0 / FSpeed)} * 100));
}

void TAnt::LayPheromone(double DX, double DY) {
  if (!((IsFollowing() && FDropFollow) || IsSearching())) return;
  FPherDistance += distanceOf(DX, DY);
  if (FPheromoneSpacing > FPherDistance) return;
  auto mark =
      std::make_unique<TPheromone>(TruncToInt32(FX), TruncToInt32(FY), FWorld, FPherDuration);
  mark->FReinforcement = FPherReinforcement;
  mark->FOwner = FId;
  if (FWorld) {
    TPheromone* laid = FWorld->Add(std::move(mark));
    if (IsSearching()) FTrail.push_back(laid->FId);
  }
  FPherDistance = 0.0;
}

// ---------------------------------------------------------------------------------------
// Sensing and following

void TAnt::SensePheromones(bool OnlyReinforced) {
  if (!FFollowsPher && !FFollowsRPher) return;
  FInRangeCount = 0;
  FCandidate = nullptr;
  FInRange.clear();
  if (!FWorld) return;
  // The deterministic follow picks among the marks as objects; the stochastic follow asks
  // the senses, which keep the marks they counted, so they are not listed for it.
  const size_t counted =
      FWorld->Senses().MarksInRange(*this, OnlyReinforced, FStochastic ? nullptr : &FInRange);
  FInRangeCount = static_cast<int32_t>(counted);
}

bool TAnt::SensesMark(const TPheromone& P, bool OnlyReinforced) const {
  const bool reinforced = P.IsReinforced();
  if (OnlyReinforced && !reinforced) return false;
  if (reinforced && !FFollowsRPher) return false;
  if (!reinforced && !FFollowsPher) return false;
  if (P.FOwner == FId && (IsSearching() || IsFollowing())) return false;
  const double d2 = (P.FX - FX) * (P.FX - FX) + (P.FY - FY) * (P.FY - FY);
  const int32_t r = SenseRadius();
  return static_cast<double>(Wrap32(int64_t{r} * r)) >= d2;  // the boundary is inclusive
}

TPheromone* TAnt::StrongestPheromone() const {
  double best = 0.0;
  TPheromone* result = nullptr;
  for (TPheromone* p : FInRange) {
    const double s = p->Strength();
    if (s > best) {
      best = s;
      result = p;
    }
  }
  return result;
}

TPheromone* TAnt::StrongestPheromoneOf(TObjId Owner) const {
  double best = 0.0;
  TPheromone* result = nullptr;
  for (TPheromone* p : FInRange) {
    const double s = p->Strength();
    if (s > best && p->FOwner == Owner) {
      best = s;
      result = p;
    }
  }
  return result;
}

void TAnt::FollowPheromone() {
  if (!FPaused && FOnlyStopped) return;
  FCandidate = (IsFollowing() && FFollowedOwner != 0) ? StrongestPheromoneOf(FFollowedOwner)
                                                      : StrongestPheromone();
  if (FInRangeCount <= 0 || FCandidate == nullptr) {
    FFollowed = 0;
    FFollowedOwner = 0;
    return;  // the state stays: a following ant walks on straight
  }
  FFollowed = FCandidate->FId;
  FFollowedOwner = FCandidate->FOwner;
  FTargetDirection = HeadingTo({FCandidate->FX, FCandidate->FY});
  FDirection = FTargetDirection;
  FState |= asFollowing;
}

void TAnt::FollowStochastic() {
  if (!FPaused && FOnlyStopped) return;
  if (FInRangeCount <= 0) {  // nothing in range
    FState &= static_cast<TAntState>(~asFollowing);
    return;
  }
  FState |= asFollowing;
  // The jitter's draw comes after the sum in the rule; nothing in the sum draws, so it
  // may be drawn first and handed over.
  const int32_t j = FWorld->Context().Random(360) - 180;
  FTargetDirection = FWorld->Senses().StochasticTarget(*this, j);
  FDirection = FTargetDirection;
}

int32_t TAnt::StochasticTarget(const std::vector<TPheromone*>& Marks, int32_t J) const {
  const int32_t jitter = TruncToInt32(AngularWeight(J, FDirectionVariance / 2) * J);
  return Wrap32(int64_t{StochasticHeading(Marks)} + jitter);
}

int32_t TAnt::StochasticHeading(const std::vector<TPheromone*>& Marks) const {
  // Reused from follow to follow, so that a frame allocates nothing.
  thread_local std::vector<double> dx, dy, w;
  thread_local std::vector<int32_t> h;
  dx.clear();
  dy.clear();
  w.clear();
  h.clear();
  for (const TPheromone* p : Marks) {
    if (IsSearching() && !p->IsReinforced()) continue;
    dx.push_back(p->FX - FX);
    dy.push_back(p->FY - FY);
    w.push_back(p->Strength());
    h.push_back(HeadingTo({p->FX, p->FY}));
  }
  WeighByHeading(FDirection, FDirectionVariance / 2, h.data(), w.data(), w.size());
  // With no mark counted the sum stays (0, 0): the target is the ant's own position.
  return HeadingOfSum(dx.data(), dy.data(), w.data(), w.size(), FX, FY);
}

// ---------------------------------------------------------------------------------------
// OUT arrival and trail retracing

bool TAnt::CheckOutPoint() {
  if ((FState & asReinforcing) != 0) return false;
  const TDoublePoint& OutPoint = FWorld->Context().OutPoint;
  const double dx = OutPoint.X - FX;
  const double dy = OutPoint.Y - FY;
  const int32_t r = SenseRadius();
  const bool heading = static_cast<double>(Wrap32(int64_t{r} * r)) >= dx * dx + dy * dy;
  if (heading) FDirection = HeadingTo(OutPoint);
  const int32_t ox = TruncToInt32(OutPoint.X);
  const int32_t oy = TruncToInt32(OutPoint.Y);
  const TRect outBox{Wrap32(int64_t{ox} - 8), Wrap32(int64_t{oy} - 8), Wrap32(int64_t{ox} + 8),
                     Wrap32(int64_t{oy} + 8)};
  if (RectsOverlap(GetBounds(), outBox)) {
    if (IsSearching()) {
      SetState(asReinforcing);
    } else {
      FWorld->Context().ArrivedAnts.push_back(FId);
    }
  }
  return heading;
}

void TAnt::Bounce(TWallSide Side) {
  TMobileObject::Bounce(Side);
  if (IsSearching()) {
    SetState(asDestroying);
  } else if (IsFollowing()) {
    SetState(asRegular);
  }
}

TPheromone* TAnt::TrailPheromone(TObjId id) const {
  if (!FWorld) return nullptr;
  TSimObject* obj = FWorld->Find(id);
  return obj && obj->IsPheromone() ? static_cast<TPheromone*>(obj) : nullptr;
}

void TAnt::PruneTrail() {
  // Identities are never reused, so an identity still in the world is still the mark.
  if (FWorld) {
    FWorld->KeepPresent(FTrail);
  } else {
    FTrail.clear();
  }
}

TPheromone* TAnt::LastUnreinforced() const {
  for (size_t i = FTrail.size(); i-- > 0;) {
    TPheromone* p = TrailPheromone(FTrail[i]);
    if (p && !p->IsReinforced()) return p;
  }
  return nullptr;
}

void TAnt::AimAtTrail() {
  PruneTrail();
  if (FTrail.empty()) return;
  TPheromone* target =
      (FState & asDestroying) != 0 ? TrailPheromone(FTrail.back()) : LastUnreinforced();
  if (target) FDirection = HeadingTo({target->FX, target->FY});
}

void TAnt::TouchTrail() {
  if ((FState & asDestroying) != 0) {
    if (!FTrail.empty()) {
      // The mark stays in the trail until the world has removed it and a later
      // AimAtTrail prunes it.
      TPheromone* p = TrailPheromone(FTrail.back());
      if (p && RectsOverlap(GetBounds(), p->GetBounds()))
        FWorld->Context().PendingRemoval.push_back(p->FId);
    }
    if (FTrail.empty()) SetState(asRegular);
  } else if ((FState & asReinforcing) != 0) {
    if (!FTrail.empty()) {
      TPheromone* p = LastUnreinforced();
      if (!p) {
        SetState(asRegular);
      } else if (RectsOverlap(GetBounds(), p->GetBounds())) {
        p->Reinforce();
      }
    }
    if (FTrail.empty()) SetState(asRegular);
  }
}

// ---------------------------------------------------------------------------------------
// Drawing

void TAnt::Draw(TCanvas& Canvas) const {
  Canvas.Brush.Style = TBrushStyle::bsSolid;
  Canvas.Brush.Color = IsSearching() ? clYellow : clMaroon;
  Canvas.Pen.Style = TPenStyle::psSolid;
  Canvas.Pen.Color = clBlack;
  TSimObject::Draw(Canvas);
  if (!FWorld || !FWorld->Context().ShowIndicators) return;

  Canvas.Brush.Style = TBrushStyle::bsClear;
  Canvas.Pen.Style = TPenStyle::psSolid;
  Canvas.Pen.Color = clWhite;
  const int32_t x = TruncToInt32(FX);
  const int32_t y = TruncToInt32(FY);
  const int32_t tx = Wrap32(int64_t{x} - 2);
  const int32_t ty = Wrap32(int64_t{y} + 2);
  // The text takes the font colour; the pen colour set here colours the circle and
  // the heading line.
  if (IsFollowing()) {
    Canvas.TextOut(tx, ty, "to " + std::to_string(FTargetDirection) + "\u00BA");
    Canvas.Pen.Color = clNavy;
  } else if (IsSearching()) {
    Canvas.Pen.Color = clYellow;
    Canvas.TextOut(tx, ty, "search");
  } else if ((FState & asDestroying) != 0) {
    Canvas.Pen.Color = clRed;
    Canvas.TextOut(tx, ty, "destroy [" + std::to_string(FTrail.size()) + "]");
  } else if ((FState & asReinforcing) != 0) {
    Canvas.Pen.Color = clWhite;
    Canvas.TextOut(tx, ty, "reinforce [" + std::to_string(FTrail.size()) + "]");
  } else {
    Canvas.TextOut(tx, ty, FName);
    Canvas.Pen.Color = clLime;
  }

  const int32_t r = SenseRadius();
  Canvas.Ellipse(Wrap32(int64_t{x} - r), Wrap32(int64_t{y} - r), Wrap32(int64_t{x} + r),
                 Wrap32(int64_t{y} + r));
  double c = 0, s = 0;
  CosSinOfHeading(FDirection, c, s);
  Canvas.MoveTo(x, y);
  Canvas.LineTo(TruncToInt32(x + 20 * c), TruncToInt32(y - 20 * s));
}
