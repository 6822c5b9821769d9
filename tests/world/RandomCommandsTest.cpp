#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <unordered_set>

#include "support/SimFixture.h"

namespace {

/// Applies random user commands and frames to a world, checking its invariants after
/// every one. The clock stands still, steps, jumps and wraps; markers go anywhere; the
/// box shrinks to nothing and back; parameters go to their extremes.
class TCommandFuzzer {
 public:
  TCommandFuzzer(uint64_t seed, TWorld& world, TManualClock& clock)
      : rng_(seed), world_(world), clock_(clock) {}

  void RunOne() {
    namesBefore_.clear();
    for (size_t i = 0; i < world_.FObjects.Count(); ++i)
      namesBefore_.insert(world_.FObjects[i]->FName);
    const size_t recordsBefore = world_.FLog.FEventLog.size();
    const int op = pick(0, 15);
    switch (op) {
      case 0:
      case 1: {
        static const char* texts[] = {"",   "abc", "7 ", " 7",  "$10", "0",
                                      "-5", "-10", "3",  "x1F", "12",  "1"};
        world_.ReleaseFromText(texts[pick(0, 11)], pick(0, 1) ? asSearching : asRegular, params());
        break;
      }
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
        frame();
        break;
      case 7:
        world_.EliminatePher();
        break;
      case 8:
        world_.EliminateAnts();
        if (pick(0, 1)) world_.EliminateAnts();
        break;
      case 9:
        world_.ClearAll();
        break;
      case 10:
        world_.ResetCounters();
        break;
      case 11:
        pick(0, 1) ? world_.FLog.ResetTimer() : world_.FLog.StopTimer();
        break;
      case 12: {
        const int32_t x = pick(-300, 1500), y = pick(-300, 1100);
        world_.MouseDown(pick(0, 1) ? static_cast<int32_t>(InPoint.X) : pick(-50, 900),
                         static_cast<int32_t>(InPoint.Y));
        world_.MouseMove(x, y);
        world_.MouseUp(x, y);
        break;
      }
      case 13: {
        const bool zero = pick(0, 3) == 0;
        world_.SetAreaSize(zero ? 0 : pick(1, 900), zero ? 0 : pick(1, 700));
        world_.FormResize();
        break;
      }
      case 14:
        world_.barSpeedChange(pick(20, 500));
        break;
      default:
        if (world_.FObjects.Count() > 0 && pick(0, 1)) {
          // A spent mark drawn and destroyed by an ant before the purge: listed twice.
          const TObjId id = world_
                                .FObjects[static_cast<size_t>(
                                    pick(0, static_cast<int>(world_.FObjects.Count()) - 1))]
                                ->FId;
          PendingRemoval.push_back(id);
          PendingRemoval.push_back(id);
        }
        break;
    }
    check(recordsBefore);
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  TAntParams params() {
    TAntParams p;
    const int32_t radii[] = {1, 45, 150};
    p.FSensorialRadius = radii[pick(0, 2)];
    p.FSearchingRadius = radii[pick(0, 2)];
    const int32_t variance[] = {0, 1, 80, 360};
    p.FDirectionVariance = variance[pick(0, 3)];
    p.FPheromoneSpacing = pick(0, 1) ? 1 : 20;
    p.FPherDuration = pick(0, 1) ? 1 : 120;
    p.FPherReinforcement = pick(0, 1) ? 480 : 1;
    p.FWalkBeforePause = pick(0, 1) ? 1 : 150;
    p.FSpeed = pick(20, 500);
    p.FFollowsPher = pick(0, 1);
    p.FFollowsRPher = pick(0, 1);
    p.FSearcherFollows = pick(0, 1);
    p.FDropFollow = pick(0, 1);
    p.FStochastic = pick(0, 1);
    p.FOnlyStopped = pick(0, 3) == 0;
    return p;
  }

  void frame() {
    switch (pick(0, 4)) {
      case 0:
        break;  // the clock stands still
      case 1:
        clock_.Advance(static_cast<uint32_t>(pick(100000, 3000000)));
        break;
      case 2:
        clock_.Set(0xFFFFFFFFu - static_cast<uint32_t>(pick(0, 2000)));
        break;  // about to wrap
      default:
        clock_.Advance(16);
        break;
    }
    TNullSurface surface(world_.AreaWidth(), world_.AreaHeight());
    world_.RunFrame(surface, pick(0, 9) == 0 ? 0 : 60);
  }

  void check(size_t recordsBefore) {
    const TWorldList& list = world_.FObjects;
    int32_t ants = 0, pheromones = 0;
    for (size_t i = 0; i < list.Count(); ++i) {
      const TSimObject* o = list[i];
      ASSERT_TRUE(i == 0 || list[i - 1]->FId < o->FId) << "an object listed twice, or out of order";
      ASSERT_TRUE(std::isfinite(o->FX) && std::isfinite(o->FY)) << o->FName;
      if (o->IsPheromone()) {
        ++pheromones;
        continue;
      }
      const auto* a = dynamic_cast<const TAnt*>(o);
      ASSERT_NE(a, nullptr);
      ants += a->FReleased;
      ASSERT_TRUE(std::isfinite(a->FDX) && std::isfinite(a->FDY)) << a->FName;
      // A reference kept across frames names its own object or nothing: never another.
      for (TObjId id : a->FTrail) {
        const TSimObject* p = list.Find(id);
        ASSERT_TRUE(p == nullptr ||
                    (p->IsPheromone() && static_cast<const TPheromone*>(p)->FOwner == a->FId));
      }
      if (const TSimObject* f = list.Find(a->FFollowed)) {
        ASSERT_TRUE(f->IsPheromone());
      }
    }
    for (TObjId id : PendingRemoval) ASSERT_LE(id, TWorldList::LastIssuedId());
    for (TObjId id : ArrivedAnts) ASSERT_LE(id, TWorldList::LastIssuedId());
    world_.UpdateCounters();
    ASSERT_EQ(world_.FAntsIn, ants);
    ASSERT_EQ(world_.FPheromoneCount, pheromones);
    // Every new "O" record names an object that was in the world.
    const auto& log = world_.FLog.FEventLog;
    for (size_t i = recordsBefore; i < log.size() && log.size() >= recordsBefore; ++i) {
      const std::string& line = log[i];
      const size_t a = line.find(','), b = line.find(',', a + 1);
      if (line.compare(b + 1, 2, "O,") == 0) {
        ASSERT_TRUE(namesBefore_.count(line.substr(a + 1, b - a - 1))) << line;
      }
    }
  }

  std::mt19937_64 rng_;
  TWorld& world_;
  TManualClock& clock_;
  std::set<std::string> namesBefore_;
};

}  // namespace

TEST(RandomCommands, AHundredThousandCommandsKeepTheWorldSound) {
  ResetSimulationGlobals();
  TManualClock clock(5000);
  TWorld world;
  world.SetAreaSize(800, 600);
  world.FormShow();
  ShowIndicators = true;
  TCommandFuzzer fuzzer(20261215, world, clock);
  for (int i = 0; i < 100000; ++i) {
    fuzzer.RunOne();
    if (::testing::Test::HasFatalFailure()) FAIL() << "after command " << i;
    // Keep the box from filling up over the run.
    if (world.FObjects.Count() > 3000) world.ClearAll();
  }
  ResetSimulationGlobals();
}
