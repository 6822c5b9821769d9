#include <cmath>
#include <memory>

#include "platform/IntParse.h"
#include "world/World.h"

namespace {

/// 36 degrees between neighbours on a ring.
constexpr double kRingStep = 0.6283185307179586;

}  // namespace

void TWorld::ReleaseFromText(const std::string& countText, TAntState kind,
                             const TAntParams& params) {
  FLog.StartTimer();
  int32_t n = 0;
  if (TryStrToInt(countText, n)) {
    ReleaseAnts(n, kind, params);
  } else {
    ReleaseAnt(Context().InPoint, kind, params);  // any text that does not convert: one ant on IN
  }
}

int64_t TWorld::AntsToRelease(const std::string& countText) {
  int32_t n = 0;
  if (!TryStrToInt(countText, n)) return 1;
  if (n / 10 < 0) return 0;  // -10 and below: no ring at all
  return n <= 0 ? 1 : n;     // -9 to 0: the first ant before the count is tested
}

void TWorld::ReleaseAnts(int32_t N, TAntState kind, const TAntParams& params) {
  const int32_t q = N / 10;
  if (q < 0) return;
  int32_t remaining = N;
  // The count is tested after each release, so 0 to -9 still release one ant.
  for (int32_t r = 0; r <= q; ++r) {
    for (int32_t i = 0; i <= 9; ++i) {
      const double a = (i + 1) * kRingStep;
      const TDoublePoint p{Context().InPoint.X + std::cos(a) * (r + 1) * 20,
                           Context().InPoint.Y + std::sin(a) * (r + 1) * 20};
      ReleaseAnt(p, kind, params);
      --remaining;
      if (remaining <= 0) return;
    }
  }
}

void TWorld::ReleaseAnt(TDoublePoint P, TAntState kind, const TAntParams& params) {
  auto ant = std::make_unique<TAnt>(FObjects);
  ant->FReleased = true;
  ant->FX = P.X;
  ant->FY = P.Y;
  ant->SetParams(params);
  ant->SetState(kind);
  ant->Activate();
  TAnt* inWorld = FObjects.Add(std::move(ant));
  LogEvent(inWorld, 'I');
}
