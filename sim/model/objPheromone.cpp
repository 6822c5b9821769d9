/*
 * Turns millisecond clock readings into a mark's expiry, derives its strength from the time left,
 * and paints that strength as a disc.
 */
#include "sim/model/objPheromone.h"

#include "platform/Clock.h"
#include "sim/model/WorldList.h"
#include "sim/model/uColor.h"

TPheromone::TPheromone(int32_t X, int32_t Y, TWorldList* World, int32_t Duration) {
  FKind = TObjKind::okPheromone;
  FX = X;
  FY = Y;
  FSize = 2;
  FName = "Pheromone";
  const uint32_t now = GetTickCount();
  FCreated = now;
  FWorld = World;
  FDuration = Duration;
  // Unsigned sum, so it wraps along with the 32-bit clock; a Duration of 30 adds 30000 ms.
  FExpires = now + static_cast<uint32_t>(Duration) * 1000u;
}

double TPheromone::Strength() const {
  return StrengthAt(GetTickCount());
}

bool TPheromone::IsReinforced() const {
  return MarkReinforced(FExpires, FCreated + static_cast<uint32_t>(FDuration) * 1000u);
}

void TPheromone::Reinforce() {
  FExpires += static_cast<uint32_t>(FReinforcement) * 1000u;
  // Told only after FExpires has moved, so the world sees the new expiry.
  if (FWorld) FWorld->PheromoneChanged(*this);
}

void TPheromone::Draw(TCanvas& Canvas) const {
  const double s = Strength();
  Canvas.Brush.Style = TBrushStyle::bsSolid;
  // Strength above 1 blends as 1: 45 s left of 30 gives plain aqua.
  Canvas.Brush.Color = BlendColor(clGreen, IsReinforced() ? clAqua : clNavy, s);
  Canvas.Pen.Style = TPenStyle::psSolid;
  Canvas.Pen.Color = Canvas.Brush.Color;
  Canvas.Ellipse(GetBounds());
}
