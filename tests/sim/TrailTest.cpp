/*
 * Places ants and marks at chosen points around OUT and checks how an ant's state, direction and
 * trail change as it senses, bounces, aims and touches. A trail holds identities, not pointers,
 * with the newest mark last, so it can outlive its marks; aiming as a destroying ant or pruning
 * drops the entries whose marks have gone. Touching and arriving only queue identities in the
 * shared context, and a queued mark stays in the world until PurgeRemoved runs.
 */
#include <gtest/gtest.h>

#include "support/SimFixture.h"

class TrailTest : public SimTest {
 protected:
  TrailTest() { ctx().OutPoint = {400, 300}; }
  const TRect arena{0, 0, 800, 600};
};

TEST_F(TrailTest, AnAntAtExactlyItsRadiusFromOutTurnsTowardIt) {
  TAnt* a = AddAnt(373, 336);  // 27, 36: exactly 45 away
  a->FDirection = 0;
  EXPECT_TRUE(a->CheckOutPoint());
  EXPECT_EQ(a->FDirection, a->HeadingTo(ctx().OutPoint));
  TAnt* b = AddAnt(354, 300);  // 46 away
  EXPECT_FALSE(b->CheckOutPoint());
}

TEST_F(TrailTest, TheOutBoxDoesNotDependOnTheRadius) {
  TAntParams p = BuiltInAntParams();
  p.FSensorialRadius = 1;
  TAnt* a = AddAnt(410.9, 290.5, asRegular, p);  // truncated 410, 290: both differences < 11
  // The ant is about 14.5 pixels from OUT, beyond its radius of 1, so it does not turn; the
  // arrival is recorded independently of the return value.
  EXPECT_FALSE(a->CheckOutPoint());
  EXPECT_EQ(ctx().ArrivedAnts, (std::vector<TObjId>{a->FId}));
  EXPECT_EQ(a->FState, asRegular);
  TAnt* b = AddAnt(411, 300, asRegular, p);  // 11 away: the boxes only touch
  b->CheckOutPoint();
  EXPECT_EQ(ctx().ArrivedAnts.size(), 1u);
}

TEST_F(TrailTest, ASearchingAntAtOutStartsReinforcingAndStopsSensing) {
  TAnt* a = AddAnt(405, 300, asSearching | asFollowing);
  a->Sense(arena);
  // Exact equality also shows that the following flag is dropped along with searching.
  EXPECT_EQ(a->FState, asReinforcing);
  EXPECT_TRUE(ctx().ArrivedAnts.empty());
  EXPECT_FALSE(a->CheckOutPoint());  // a reinforcing ant neither heads for OUT nor arrives
  EXPECT_TRUE(ctx().ArrivedAnts.empty());
}

TEST_F(TrailTest, AnEmptyTrailEndsRetracingInTheNextFrame) {
  TAnt* a = AddAnt(405, 300, asSearching);
  a->Step(arena, 60);
  EXPECT_EQ(a->FState, asReinforcing);
  // A second step is needed: the first only turns the searching ant into a reinforcing one, and
  // this one finds nothing left to retrace.
  a->Step(arena, 60);
  EXPECT_EQ(a->FState, asRegular);
}

TEST_F(TrailTest, WallBouncesEndSearchingAndFollowing) {
  struct Case {
    TAntState from, to;
  } cases[] = {{asSearching, asDestroying},          {asSearching | asFollowing, asDestroying},
               {asRegular | asFollowing, asRegular}, {asRegular, asRegular},
               {asDestroying, asDestroying},         {asReinforcing, asReinforcing}};
  for (const auto& c : cases) {
    TAnt* a = AddAnt(100, 100, c.from);
    a->FDirection = 45;
    a->Bounce(wsTop);
    EXPECT_EQ(a->FState, c.to) << int(c.from);
    // The top wall mirrors the direction by negating it, without folding it into 0 to 359: 45
    // becomes -45, not 315.
    EXPECT_EQ(a->FDirection, -45);
  }
}

TEST_F(TrailTest, ADestroyingAntHandsOnOnlyTheNewestMarkUntilTheWorldRemovesIt) {
  TAnt* a = AddAnt(100, 100, asDestroying);
  TPheromone* older = AddMark(100, 100, a->FId);
  TPheromone* newer = AddMark(103, 100, a->FId);
  a->FTrail = {older->FId, newer->FId};
  a->AimAtTrail();
  EXPECT_EQ(a->FDirection, 0);
  a->TouchTrail();
  a->TouchTrail();
  // Touching leaves the trail as it is, so the same mark is queued twice before the purge, which
  // has to cope with the duplicate.
  EXPECT_EQ(ctx().PendingRemoval, (std::vector<TObjId>{newer->FId, newer->FId}));
  world.PurgeRemoved();
  // The ant and the older mark are left.
  EXPECT_EQ(world.Objects().Count(), 2u);
  a->FX = 90;
  a->AimAtTrail();  // prunes the removed mark, aims at the older one
  EXPECT_EQ(a->FTrail, (std::vector<TObjId>{older->FId}));
  EXPECT_EQ(a->FDirection, 0);
  a->TouchTrail();  // not touching yet (10 pixels apart)
  EXPECT_TRUE(ctx().PendingRemoval.empty());
  // Now 4 pixels from the older mark at 100, close enough to touch and queue it; once purged, the
  // trail prunes to empty and the next touch ends the destroying state.
  a->FX = 96;
  a->TouchTrail();
  world.PurgeRemoved();
  a->AimAtTrail();
  a->TouchTrail();
  EXPECT_EQ(a->FState, asRegular);
}

TEST_F(TrailTest, AReinforcingAntSkipsReinforcedMarksAndEndsRegular) {
  TAnt* a = AddAnt(100, 100, asReinforcing);
  TPheromone* first = AddMark(60, 100, a->FId);
  TPheromone* second = AddMark(101, 100, a->FId);
  TPheromone* third = AddMark(150, 100, a->FId);
  third->Reinforce();
  a->FTrail = {first->FId, second->FId, third->FId};
  // The search runs from the newest entry back: third is already reinforced, so second is next.
  EXPECT_EQ(a->LastUnreinforced(), second);
  a->AimAtTrail();
  a->TouchTrail();
  EXPECT_TRUE(second->IsReinforced());
  EXPECT_EQ(a->LastUnreinforced(), first);
  a->AimAtTrail();
  EXPECT_EQ(a->FDirection, 180);
  // Reinforced from outside, not by the ant 40 pixels away, so the touch finds no unreinforced
  // mark and retracing ends.
  first->Reinforce();
  a->TouchTrail();
  EXPECT_EQ(a->FState, asRegular);
  // Unlike destroying, reinforcing takes nothing off the trail.
  EXPECT_EQ(a->FTrail.size(), 3u);
}

TEST_F(TrailTest, TrailEntriesNeverReachOrMistakeALaterMark) {
  TAnt* a = AddAnt(100, 100, asDestroying);
  TPheromone* mark = AddMark(110, 100, a->FId);
  a->FTrail = {mark->FId};
  world.EliminatePher();
  // Same place and owner as the eliminated mark, so only the identity tells the two apart.
  TPheromone* later = AddMark(110, 100, a->FId);  // may well reuse the freed memory
  a->AimAtTrail();
  EXPECT_TRUE(a->FTrail.empty());
  a->TouchTrail();
  EXPECT_EQ(a->FState, asRegular);
  EXPECT_TRUE(ctx().PendingRemoval.empty());
  EXPECT_EQ(world.Objects().Find(later->FId), later);
}

TEST_F(TrailTest, PruningKeepsTheMarksStillInTheWorldInTrailOrder) {
  TAnt* a = AddAnt(100, 100, asDestroying);
  std::vector<TPheromone*> m;
  for (int i = 0; i < 6; ++i) m.push_back(AddMark(200 + 10 * i, 100, a->FId));
  // Identities are copied before the removal, because the pointers to removed marks must not be
  // read afterwards.
  const TObjId gone1 = m[1]->FId, gone4 = m[4]->FId;
  world.Objects().RemoveIds({gone1, gone4});
  const TObjId id0 = m[0]->FId, id2 = m[2]->FId, id3 = m[3]->FId, id5 = m[5]->FId;
  struct Case {
    // Pruning must hold for any order of entries, keep duplicates of a living mark, and drop 0
    // like any identity not in the world.
    std::vector<TObjId> trail, kept;
  } cases[] = {
      {{id0, gone1, id2, id3, gone4, id5}, {id0, id2, id3, id5}},  // as laid
      {{id5, gone4, id3, id0, gone1}, {id5, id3, id0}},            // out of order
      {{gone1, gone4}, {}},
      {{0, id2, id2}, {id2, id2}},
      {{id5 + 1000, id0}, {id0}},  // never issued, then an earlier one
  };
  for (const auto& c : cases) {
    a->FTrail = c.trail;
    a->PruneTrail();
    EXPECT_EQ(a->FTrail, c.kept);
  }
  // A long trail whose marks lie near and far apart in a long list, some of them gone.
  std::vector<TObjId> trail, kept, gone;
  for (int i = 0; i < 2000; ++i) {
    const TObjId id = AddMark(300, 300)->FId;
    if (i % 3 != 0 && i % 100 != 1) continue;  // the trail takes every third and a few more
    trail.push_back(id);
    // Index 3 is kept, while 0 and 21 go as multiples of 7. The solid run of removals makes the
    // kept entries jump from index 900 to 1301.
    if (i % 7 == 0 || (i > 900 && i < 1300)) {
      gone.push_back(id);
    } else {
      kept.push_back(id);
    }
  }
  world.Objects().RemoveIds(gone);
  a->FTrail = trail;
  a->PruneTrail();
  EXPECT_EQ(a->FTrail, kept);
}

TEST_F(TrailTest, PruningSeesMarksLaidAndRemovedBetweenPrunes) {
  TAnt* a = AddAnt(100, 100, asDestroying);
  auto prune = [a](std::vector<TObjId> trail) {
    a->FTrail = std::move(trail);
    a->PruneTrail();
    return a->FTrail;
  };
  const TObjId m0 = AddMark(200, 100, a->FId)->FId;
  EXPECT_EQ(prune({m0}), (std::vector<TObjId>{m0}));
  const TObjId m1 = AddMark(210, 100, a->FId)->FId;
  EXPECT_EQ(prune({m0, m1}), (std::vector<TObjId>{m0, m1}));
  world.Objects().RemoveIds({m0});
  EXPECT_EQ(prune({m0, m1}), (std::vector<TObjId>{m1}));
  const TObjId m2 = AddMark(220, 100, a->FId)->FId;
  // One mark laid and one removed since the last prune leaves the object count unchanged, so a
  // count alone could not reveal that the world differs.
  world.Objects().RemoveIds({m1});
  EXPECT_EQ(prune({m1, m2}), (std::vector<TObjId>{m2}));
  // Many identities issued and gone behind the ant and m2: a world too sparse for a map.
  std::vector<TObjId> many;
  for (int i = 0; i < 70000; ++i) many.push_back(AddMark(300, 300)->FId);
  world.Objects().RemoveIds(many);
  const TObjId m3 = AddMark(230, 100, a->FId)->FId;
  // Only the ant, m2 and m3 remain; the two entries from the removed batch must be dropped from
  // between living ones.
  EXPECT_EQ(prune({m2, many[5], many.back(), m3}), (std::vector<TObjId>{m2, m3}));
}

TEST_F(TrailTest, ADestroyingAntNearOutHeadsThereAndLeaves) {
  TAnt* a = AddAnt(430, 300, asDestroying);  // within the sensorial radius 45
  TPheromone* mark = AddMark(100, 100, a->FId);
  a->FTrail = {mark->FId};
  a->FDirection = 90;
  a->Sense(arena);
  // The mark lies up and to the left, at a heading of roughly 149, so 180 can only come from OUT.
  EXPECT_EQ(a->FDirection, 180);  // OUT, not the trail
  a->FX = 409;
  a->Sense(arena);
  EXPECT_EQ(ctx().ArrivedAnts, (std::vector<TObjId>{a->FId}));
  // Arriving does not change a destroying ant's state, whereas a searching ant turns to
  // reinforcing at OUT.
  EXPECT_EQ(a->FState, asDestroying);
}
