#include <gtest/gtest.h>

#include <cstring>

#include "support/SimFixture.h"

namespace {

/// FNV-1a over the exact bits of everything a run produces.
struct Hasher {
  uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void add(const T& v) {
    bytes(&v, sizeof v);
  }
  void add(const std::string& s) { bytes(s.data(), s.size()); }
};

/// A fixed scenario on the manual clock: 60 searching and 40 regular ants on an
/// 800 x 600 box, a few thousand frames at 60 Hz, with the commands a user would use.
uint64_t RunScenario() {
  ResetSimulationGlobals();
  TManualClock clock(123456);
  TWorld world;
  TNullSurface surface(800, 600);
  world.SetAreaSize(800, 600);
  world.FormShow();
  ShowIndicators = true;
  TAntParams params;
  params.FPherDuration = 60;
  world.ReleaseFromText("60", asSearching, params);
  Hasher h;
  for (int frame = 1; frame <= 3000; ++frame) {
    clock.Set(123456 + static_cast<uint32_t>(frame * 1000 / 60));
    if (frame == 600) world.ReleaseFromText("40", asRegular, params);
    if (frame == 1500) world.barSpeedChange(80);
    world.RunFrame(surface, 60);
    for (size_t i = 0; i < world.FObjects.Count(); ++i) {
      const TSimObject* o = world.FObjects[i];
      h.add(o->FX);
      h.add(o->FY);
      if (o->IsPheromone()) {
        h.add(static_cast<const TPheromone*>(o)->FExpires);
      } else {
        const auto* a = static_cast<const TAnt*>(o);
        h.add(a->FDirection);
        h.add(a->FState);
        h.add(a->FPaused);
        h.add(a->FTrail.size());
      }
    }
  }
  for (const auto& line : world.FLog.FEventLog) h.add(line);
  h.add(world.FAntsOut);
  ResetSimulationGlobals();
  return h.h;
}

}  // namespace

TEST(Determinism, TheSameScenarioGivesTheSameRun) {
  EXPECT_EQ(RunScenario(), RunScenario());
}

// Any change to the simulation's arithmetic or order changes this value. When a change
// is meant to alter the simulation, update it in the same commit and say why.
TEST(Determinism, TheScenarioMatchesItsStoredHash) {
  EXPECT_EQ(RunScenario(), 0x4f0d54a573c851daull);
}
