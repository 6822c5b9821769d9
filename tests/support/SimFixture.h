#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/Clock.h"
#include "settings/Params.h"
#include "sim/model/WorldList.h"
#include "sim/model/objAnts.h"
#include "sim/model/objPheromone.h"
#include "world/World.h"

/// A fresh simulation: program start state, a manual clock, and a world of a given size.
/// "Ants Out" at `n` more, as the world counts it: n ants released, listed out and purged.
inline void CountAntsOut(TWorld& world, int32_t n) {
  world.ReleaseAnts(n, asRegular, BuiltInAntParams());
  world.EliminateAnts();
  world.PurgeArrived();
}

class SimTest : public ::testing::Test {
 protected:
  SimTest() : clock(1000000) { world.SetAreaSize(800, 600); }

  /// An active, released ant at (x, y) with the built-in parameters, appended to the world.
  TAnt* AddAnt(double x, double y, TAntState state = asRegular,
               const TAntParams& params = BuiltInAntParams()) {
    auto ant = std::make_unique<TAnt>(world.Objects());
    ant->FReleased = true;
    ant->FX = x;
    ant->FY = y;
    ant->SetParams(params);
    ant->SetState(state);
    ant->Activate();
    return world.Objects().Add(std::move(ant));
  }

  /// A pheromone laid at (x, y) by `owner` (0: nobody), appended to the world.
  TPheromone* AddMark(int32_t x, int32_t y, TObjId owner = 0, int32_t duration = 20,
                      int32_t reinforcement = 20) {
    auto p = std::make_unique<TPheromone>(x, y, &world.Objects(), duration);
    p->FOwner = owner;
    p->FReinforcement = reinforcement;
    return world.Objects().Add(std::move(p));
  }

  /// What the world's objects share (markers, removal channels, random source).
  TSimContext& ctx() { return world.Objects().Context(); }

  TManualClock clock;
  TWorld world;
};
