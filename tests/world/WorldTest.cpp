/*
 * Runs a world through whole frames, single steps and direct commands, then reads back its object
 * list, counters, event log and recorded canvas. Leaving takes two stages: ids first go on the
 * context's removal or arrival list, and a later purge destroys the objects and, for arrivals,
 * writes the records and raises the out counter. The order of calls within a case therefore
 * decides what is recorded.
 */
#include <gtest/gtest.h>

#include "support/RecordingCanvas.h"
#include "support/SimFixture.h"

class WorldTest : public SimTest {
 protected:
  /// A world of 3 ants and 5 fresh pheromones, ants first.
  void Populate() {
    // The ants get indexes 0 to 2 and the marks 3 to 7, which other cases rely on when they pick
    // an object by index.
    for (int i = 0; i < 3; ++i) AddAnt(100 + 20 * i, 100);
    for (int i = 0; i < 5; ++i) AddMark(300 + 10 * i, 300);
  }
  size_t Count(bool pheromones) {
    size_t n = 0;
    for (size_t i = 0; i < world.Objects().Count(); ++i)
      n += world.Objects()[i]->IsPheromone() == pheromones;
    return n;
  }
  TRecordingSurface surface{800, 600};
};

TEST_F(WorldTest, AnEmptyWorldFrameKeepsAntsOut) {
  CountAntsOut(world, 4);
  world.RunFrame(surface, 60);
  EXPECT_EQ(world.AntsIn(), 0);
  EXPECT_EQ(world.PheromoneCount(), 0);
  EXPECT_EQ(world.AntsOut(), 4);
}

TEST_F(WorldTest, EliminateAntsWaitsForTheNextFrameThenCountsEveryObject) {
  Populate();
  world.EliminateAnts();
  EXPECT_EQ(world.Objects().Count(), 8u);
  // Marks are listed too, despite the command's name: 3 + 5 ids wait here while the objects still
  // stand in the world.
  EXPECT_EQ(ctx().ArrivedAnts.size(), 8u);
  world.RunFrame(surface, 60);
  EXPECT_EQ(world.Objects().Count(), 0u);
  EXPECT_EQ(world.AntsOut(), 8);
  ASSERT_EQ(world.Log().FEventLog.size(), 8u);
  int pheromoneRecords = 0;
  for (const auto& line : world.Log().FEventLog)
    pheromoneRecords += line.find(",Pheromone,O,") != std::string::npos;
  EXPECT_EQ(pheromoneRecords, 5);
  // Ants in the box, the leaving one included: 3, 2, 1, then 0 for the pheromones.
  EXPECT_NE(world.Log().FEventLog[0].find(",ant_1,O,3,"), std::string::npos);
  EXPECT_NE(world.Log().FEventLog[2].find(",ant_3,O,1,"), std::string::npos);
  EXPECT_NE(world.Log().FEventLog[3].find(",Pheromone,O,0,"), std::string::npos);
}

TEST_F(WorldTest, ObjectsListedTwiceLeaveAndCountOnce) {
  Populate();
  world.EliminateAnts();
  // The second call doubles the arrival list to 16 ids; the purge skips an id it has already
  // handled.
  world.EliminateAnts();
  world.PurgeArrived();
  EXPECT_EQ(world.Objects().Count(), 0u);
  EXPECT_EQ(world.AntsOut(), 8);
  EXPECT_EQ(world.Log().FEventLog.size(), 8u);
  EXPECT_TRUE(ctx().ArrivedAnts.empty());
}

TEST_F(WorldTest, RemovalsGoBeforeArrivalsInADrawnAndAnUndrawnFrame) {
  // A spent mark that asked to leave and is also among the objects "Eliminate Ants"
  // lists: removed first, it is never recorded, drawn or not (arrivals first: 8 records).
  for (const bool drawn : {true, false}) {
    SCOPED_TRACE(drawn ? "drawn" : "undrawn");
    world.Clear();
    Populate();
    // Index 3 is the first mark, which makes the cast valid.
    static_cast<TPheromone*>(world.Objects()[3])->FExpires = clock.Now();  // spent
    world.CollectSpent();  // the spent mark asks to leave
    world.EliminateAnts();
    world.ResetCounters();
    if (drawn) {
      world.RunFrame(surface, 60);
    } else {
      world.RunFrameUndrawn(60);
    }
    // All 8 objects were listed, but the frame purges removals first, so the spent mark's id is no
    // longer found when arrivals are handled: 8 - 1 = 7.
    EXPECT_EQ(world.AntsOut(), 7);
    EXPECT_EQ(world.Log().FEventLog.size(), 7u);
  }
}

TEST_F(WorldTest, ClearAllEmptiesAtOnceRecordsOnlyAntsAndStopsTheTimer) {
  Populate();
  world.StartTimer();
  world.ClearAll();  // counts the three ants out, then resets the counter
  EXPECT_EQ(world.Objects().Count(), 0u);
  EXPECT_EQ(world.Log().FEventLog.size(), 3u);
  EXPECT_FALSE(world.Log().FTimerRunning);
  EXPECT_EQ(world.AntsOut(), 0);
  world.RunFrame(surface, 60);
  EXPECT_EQ(world.AntsOut(), 0);
}

TEST_F(WorldTest, ClearAllAfterEliminateAntsRecordsEachAntOnce) {
  Populate();
  world.EliminateAnts();
  // The arrival list holds 8 ids and gains the 3 ants again, 11 in all; the 5 marks are gone by
  // then and the repeated ants are skipped.
  world.ClearAll();
  EXPECT_EQ(world.Objects().Count(), 0u);
  EXPECT_EQ(world.Log().FEventLog.size(), 3u);  // pheromones went by EliminatePher first
  EXPECT_EQ(world.AntsOut(), 0);
}

TEST_F(WorldTest, EliminatePheromonesIsImmediateAndLeavesStaleEntriesHarmless) {
  Populate();
  // Queues the second mark for removal; the command then destroys it directly, so its id stays
  // behind in the queue.
  ctx().PendingRemoval.push_back(world.Objects()[4]->FId);
  world.EliminatePher();
  EXPECT_EQ(Count(true), 0u);
  EXPECT_EQ(Count(false), 3u);
  AddMark(1, 1);
  world.PurgeRemoved();
  EXPECT_EQ(world.Objects().Count(), 4u);
  EXPECT_TRUE(ctx().PendingRemoval.empty());
}

TEST_F(WorldTest, CountersCountReleasedAntsAndPheromonesAsTheyComeAndGo) {
  Populate();
  // This ant is not marked as released, so it is in the list but must not raise the ant count
  // above 3.
  auto unreleased = std::make_unique<TAnt>(world.Objects());
  world.Objects().Add(std::move(unreleased));
  int notified = 0;
  world.OnCountersChanged = [&] { ++notified; };
  world.UpdateCounters();
  EXPECT_EQ(world.AntsIn(), 3);
  EXPECT_EQ(world.PheromoneCount(), 5);
  EXPECT_EQ(notified, 1);
  world.EliminatePher();
  world.Objects().RemoveIds({world.Objects().IdAt(0)});
  world.UpdateCounters();
  EXPECT_EQ(world.AntsIn(), 2);
  EXPECT_EQ(world.PheromoneCount(), 0);
  world.Objects().Clear();
  AddMark(1, 1);
  world.UpdateCounters();
  EXPECT_EQ(world.AntsIn(), 0);
  EXPECT_EQ(world.PheromoneCount(), 1);
}

TEST_F(WorldTest, ResetCountersOnlyZeroesAntsOut) {
  CountAntsOut(world, 9);
  ASSERT_EQ(world.AntsOut(), 9);
  world.ResetCounters();
  EXPECT_EQ(world.AntsOut(), 0);
}

TEST_F(WorldTest, SpeedSliderReachesEveryAntButNoPheromone) {
  Populate();
  world.SetSpeed(321);
  for (size_t i = 0; i < world.Objects().Count(); ++i) {
    if (auto* m = dynamic_cast<TMobileObject*>(world.Objects()[i])) {
      EXPECT_EQ(m->FSpeed, 321);
    }
  }
}

TEST_F(WorldTest, AMarkLaidDuringAStepIsCountedAtTheEndOfThatFrameButNotStepped) {
  TAntParams p = BuiltInAntParams();
  p.FPheromoneSpacing = 1;
  TAnt* a = AddAnt(400, 300, asSearching, p);
  a->FDX = 5;  // as if it had moved last frame
  a->FNextTurnDistance = 1e9;
  world.RunFrame(surface, 60);
  // The pass takes its object count before the first step, so a mark appended meanwhile lies
  // beyond the last index visited. Counters are refreshed after the step and see it.
  EXPECT_EQ(world.PheromoneCount(), 1);
  EXPECT_EQ(world.Objects().Count(), 2u);
}

TEST_F(WorldTest, AnAntThatArrivesIsRemovedBeforeDrawing) {
  ctx().OutPoint = {400, 300};
  TAnt* a = AddAnt(402, 300);
  // Kept as a value because the frame destroys the ant, after which the pointer must not be used.
  const TObjId id = a->FId;
  world.RunFrame(surface, 60);
  EXPECT_EQ(world.Objects().Find(id), nullptr);
  EXPECT_EQ(world.AntsOut(), 1);
  EXPECT_TRUE(surface.canvas.Of("Rectangle").empty());  // never drawn at OUT
  ASSERT_EQ(world.Log().FEventLog.size(), 1u);
  // The leaving ant is still counted when its record is written, hence 1; the area is 800 * 600 =
  // 480000.
  EXPECT_NE(world.Log().FEventLog[0].find(",ant_1,O,1,480000,"), std::string::npos);
}

// An ant that reinforces a mark changes what every later ant of the same step senses.
TEST_F(WorldTest, AMarkReinforcedDuringAStepCountsAsReinforcedForLaterAnts) {
  for (const bool literal : {false, true}) {
    world.Objects().Clear();
    world.SetLiteral(literal);
    // Objects step in list order, so the reinforcing ant must be added before the searching one.
    TAnt* reinforcer = AddAnt(300, 300, asReinforcing);
    TPheromone* mark = AddMark(301, 300, reinforcer->FId);
    reinforcer->FTrail = {mark->FId};
    TAnt* searcher = AddAnt(340, 300, asSearching);
    ASSERT_FALSE(mark->IsReinforced());

    // A bare step runs no purge, so the pointers stay valid for the checks below.
    world.StepWorld(60);

    EXPECT_TRUE(mark->IsReinforced()) << "literal " << literal;
    // Only a reinforced mark makes a searching ant follow.
    EXPECT_EQ(searcher->FState, asSearching | asFollowing) << "literal " << literal;
  }
}
