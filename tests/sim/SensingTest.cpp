#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "sim/model/Random.h"
#include "support/SimFixture.h"

namespace {

struct Lcg {
  uint32_t seed;
  int32_t random(uint32_t n) {
    seed = seed * 134775813u + 1u;
    return static_cast<int32_t>((uint64_t{seed} * n) >> 32);
  }
};

double gauss(int32_t a, int32_t b) {
  return std::exp(-0.5 * std::pow(static_cast<double>(a) / b, 2));
}

/// The jitter the stochastic follow adds for a given seed and half-variance.
int32_t jitterFor(uint32_t seed, int32_t b) {
  Lcg ref{seed};
  const int32_t j = ref.random(360) - 180;
  return b == 0 ? 0 : static_cast<int32_t>(std::trunc(gauss(j, b) * j));
}

}  // namespace

class SensingTest : public SimTest {
 protected:
  TAntParams deterministic() {
    TAntParams p = BuiltInAntParams();
    p.FStochastic = false;
    return p;
  }
};

TEST_F(SensingTest, TheRadiusIsInclusive) {
  TAnt* a = AddAnt(100, 100, asRegular, deterministic());
  TPheromone* onEdge = AddMark(127, 136);  // 3-4-5: exactly 45 away
  AddMark(146, 100);                       // 46 away
  TPheromone* inside = AddMark(145, 100);
  a->SensePheromones(false);
  EXPECT_EQ(a->FInRangeCount, 2);
  EXPECT_EQ(a->FInRange, (std::vector<TPheromone*>{onEdge, inside}));
}

TEST_F(SensingTest, SearchingAntsUseTheSearchingRadius) {
  TAnt* a = AddAnt(100, 100, asSearching, deterministic());
  AddMark(190, 100);
  AddMark(191, 100);
  a->SensePheromones(false);
  EXPECT_EQ(a->FInRangeCount, 1);
}

TEST_F(SensingTest, OwnMarksAreHiddenWhileSearchingOrFollowing) {
  struct Case {
    TAntState state;
    int32_t sensed;
  } cases[] = {{asRegular, 2},
               {asRegular | asFollowing, 1},
               {asSearching, 1},
               {asSearching | asFollowing, 1}};
  for (const auto& c : cases) {
    world.Objects().Clear();
    TAnt* a = AddAnt(100, 100, c.state, deterministic());
    AddMark(110, 100, a->FId);
    AddMark(110, 100, a->FId + 1000);
    a->SensePheromones(false);
    EXPECT_EQ(a->FInRangeCount, c.sensed) << int(c.state);
  }
}

TEST_F(SensingTest, FlagsFilterReinforcedAndFreshMarks) {
  struct Case {
    bool follows, followsR, onlyReinforced;
    int32_t sensed;
  } cases[] = {{true, true, false, 2},
               {true, false, false, 1},
               {false, true, false, 1},
               {true, true, true, 1},
               {true, false, true, 0}};
  for (const auto& c : cases) {
    world.Objects().Clear();
    TAntParams p = deterministic();
    p.FFollowsPher = c.follows;
    p.FFollowsRPher = c.followsR;
    TAnt* a = AddAnt(100, 100, asRegular, p);
    AddMark(110, 100);
    AddMark(120, 100)->Reinforce();
    a->SensePheromones(c.onlyReinforced);
    EXPECT_EQ(a->FInRangeCount, c.sensed) << c.follows << c.followsR << c.onlyReinforced;
  }
}

TEST_F(SensingTest, WithBothFollowFlagsOffNothingIsSensedOrFollowed) {
  TAntParams p = deterministic();
  p.FFollowsPher = p.FFollowsRPher = false;
  TAnt* a = AddAnt(100, 100, asRegular | asFollowing, p);
  AddMark(110, 100);
  a->FFollowed = 5;
  a->FFollowedOwner = 6;
  a->SensePheromones(false);
  EXPECT_EQ(a->FInRangeCount, 0);
  a->FollowPheromone();
  EXPECT_EQ(a->FFollowed, 0u);
  EXPECT_EQ(a->FFollowedOwner, 0u);
  EXPECT_TRUE(a->IsFollowing());  // the deterministic follow never drops the state
  a->FollowStochastic();
  EXPECT_FALSE(a->IsFollowing());
}

TEST_F(SensingTest, DeterministicFollowTakesTheStrongestFirstInListOrder) {
  TAnt* a = AddAnt(100, 100, asRegular, deterministic());
  TPheromone* first = AddMark(100, 80, 500);  // straight up
  AddMark(120, 100, 501);                     // same strength, later
  a->SensePheromones(false);
  a->FollowPheromone();
  EXPECT_EQ(a->FFollowed, first->FId);
  EXPECT_EQ(a->FFollowedOwner, 500u);
  EXPECT_EQ(a->FDirection, 90);
  EXPECT_EQ(a->FTargetDirection, 90);
  EXPECT_TRUE(a->IsFollowing());
}

TEST_F(SensingTest, AReinforcedMarkAboveOneBeatsFreshOnes) {
  TAnt* a = AddAnt(100, 100, asRegular, deterministic());
  AddMark(100, 80);
  TPheromone* strong = AddMark(80, 100);
  strong->Reinforce();
  a->SensePheromones(false);
  a->FollowPheromone();
  EXPECT_EQ(a->FFollowed, strong->FId);
  EXPECT_EQ(a->FDirection, 180);
}

TEST_F(SensingTest, AMarkOfStrengthZeroNeverWins) {
  TAnt* a = AddAnt(100, 100, asRegular | asFollowing, deterministic());
  AddMark(100, 80, 0, 1);
  clock.Advance(1000);
  a->FDirection = 7;
  a->SensePheromones(false);
  EXPECT_EQ(a->FInRangeCount, 1);
  a->FollowPheromone();
  EXPECT_EQ(a->FFollowed, 0u);
  EXPECT_EQ(a->FDirection, 7);
}

TEST_F(SensingTest, DeterministicFollowSticksToTheFollowedOwner) {
  TAnt* a = AddAnt(100, 100, asRegular | asFollowing, deterministic());
  a->FFollowedOwner = 42;
  AddMark(100, 80, 7)->Reinforce();  // stronger, another owner
  TPheromone* own = AddMark(80, 100, 42);
  a->SensePheromones(false);
  a->FollowPheromone();
  EXPECT_EQ(a->FFollowed, own->FId);
  EXPECT_EQ(a->FDirection, 180);
}

TEST_F(SensingTest, OnlyStoppedGatesBothFollows) {
  TAntParams p = deterministic();
  p.FOnlyStopped = true;
  TAnt* a = AddAnt(100, 100, asRegular, p);
  AddMark(100, 80);
  a->FDirection = 5;
  a->SensePheromones(false);
  a->FollowPheromone();
  a->FollowStochastic();
  EXPECT_EQ(a->FDirection, 5);
  EXPECT_FALSE(a->IsFollowing());
  a->Pause(100);
  a->FollowPheromone();
  EXPECT_EQ(a->FDirection, 90);
}

TEST_F(SensingTest, StochasticFollowMultipliesTheRunningOffsetByEveryLaterWeight) {
  TAnt* a = AddAnt(100, 100);  // stochastic, variance 80: B = 40
  a->FDirection = 0;
  AddMark(110, 100);     // a = (10, 0), heading 0, D = 0
  AddMark(100, 90);      // b = (0, -10), heading 90, D = -90
  clock.Advance(10000);  // both at strength 0.5
  a->SensePheromones(false);
  ASSERT_EQ(a->FInRangeCount, 2);
  ctx().RandSeed = 4242;
  a->FollowStochastic();
  const double w1 = 1.0 * 0.5;
  const double w2 = gauss(-90, 40) * 0.5;
  const double tx = (10 * w1 + 0) * w2;  // T = a w1 w2 + b w2
  const double ty = (0 * w1 - 10) * w2;
  const int32_t heading = a->HeadingTo({tx + 100, ty + 100});
  EXPECT_EQ(a->FTargetDirection, heading + jitterFor(4242, 40));
  EXPECT_EQ(a->FDirection, a->FTargetDirection);
  EXPECT_TRUE(a->IsFollowing());
}

TEST_F(SensingTest, AStrengthZeroMarkLateInTheListZeroesTheSum) {
  TAnt* a = AddAnt(100, 100);
  a->FDirection = 200;
  AddMark(110, 100, 0, 20);
  AddMark(100, 110, 0, 20);
  AddMark(90, 95, 0, 1);  // spent by the time it is sensed
  clock.Advance(2000);
  a->SensePheromones(false);
  ASSERT_EQ(a->FInRangeCount, 3);
  ctx().RandSeed = 99;
  a->FollowStochastic();
  EXPECT_EQ(a->FDirection, 0 + jitterFor(99, 40));  // the own position gives heading 0
}

TEST_F(SensingTest, ASearchingAntWithNoReinforcedMarkAimsAtItselfButStillJitters) {
  // As in the second sensing of a frame: every mark in range counted, none reinforced.
  TAnt* a = AddAnt(100, 100, asSearching);
  AddMark(110, 100);
  AddMark(120, 100);
  a->SensePheromones(false);
  ASSERT_EQ(a->FInRangeCount, 2);
  ctx().RandSeed = 31337;
  a->FollowStochastic();
  EXPECT_TRUE(a->IsFollowing());
  EXPECT_EQ(a->FDirection, jitterFor(31337, 40));
}

TEST_F(SensingTest, ZeroHalfVarianceTakesTheGaussiansLimit) {
  EXPECT_EQ(AngularWeight(0, 0), 1.0);
  EXPECT_EQ(AngularWeight(5, 0), 0.0);
  EXPECT_EQ(AngularWeight(-5, 0), 0.0);
  EXPECT_DOUBLE_EQ(AngularWeight(-40, 40), std::exp(-0.5));
  EXPECT_EQ(AngularWeight(0, 7), 1.0);

  TAntParams p = BuiltInAntParams();
  p.FDirectionVariance = 1;  // B = 1 div 2 = 0
  TAnt* a = AddAnt(100, 100, asRegular, p);
  a->FDirection = 90;
  AddMark(100, 80);   // straight ahead: weight 1
  AddMark(130, 100);  // off the heading: weight 0 zeroes everything before it
  a->SensePheromones(false);
  a->FollowStochastic();
  EXPECT_EQ(a->FDirection, 0);  // target is the own position; no jitter at B = 0
}

TEST_F(SensingTest, ACrowdOfStrongMarksKeepsTheHeadingFinite) {
  TAnt* a = AddAnt(100, 100);
  a->FDirection = 44;
  for (int i = 0; i < 400; ++i) {
    TPheromone* m = AddMark(120, 80, 0, 1, 480);
    m->Reinforce();  // strength 481: the running offset overflows a double
  }
  a->SensePheromones(false);
  ASSERT_EQ(a->FInRangeCount, 400);
  ctx().RandSeed = 5;
  a->FollowStochastic();
  // Past the double range only the direction is left; it may round to the other side
  // of 45 degrees than the unscaled offset does.
  EXPECT_NEAR(a->FDirection - jitterFor(5, 40), a->HeadingTo({120, 80}), 1);
}

TEST_F(SensingTest, AFollowReadsItsOwnSensingInEveryPassAndRefusesAnothers) {
  // The senses keep the marks of the last sensing for the follow that comes next; in a
  // step pass the accelerator keeps them by rank. The follow must give the same in and
  // out of a pass, in a later pass, and fail loudly after another ant's sensing.
  TAnt* a = AddAnt(100, 100);
  TAnt* b = AddAnt(400, 300);
  std::vector<TObjId> farMarks;
  for (int i = 0; i < 20; ++i) {
    AddMark(90 + 3 * i, 80 + (i * 7) % 40);
    farMarks.push_back(AddMark(380 + 2 * i, 320 - i)->FId);
  }
  const TRect arena{0, 0, 800, 600};
  TSenses& senses = world.Objects().Senses();
  auto follow = [&]() {
    a->FDirection = 30;
    a->SensePheromones(false);
    ctx().RandSeed = 77;
    a->FollowStochastic();
    return a->FDirection;
  };
  const int32_t unindexed = follow();
  senses.StepBegins(world.Objects(), arena);
  EXPECT_EQ(follow(), unindexed) << "in a pass";
  senses.StepEnds();
  // Between the passes a mark far from a leaves: the ranks of a's marks change.
  world.Objects().RemoveIds({farMarks[0]});
  senses.StepBegins(world.Objects(), arena);
  EXPECT_EQ(follow(), unindexed) << "in the next pass";

  a->SensePheromones(false);
  b->SensePheromones(false);
  EXPECT_THROW(a->FollowStochastic(), std::logic_error);
  senses.StepEnds();
  a->SensePheromones(false);
  b->SensePheromones(false);
  EXPECT_THROW(a->FollowStochastic(), std::logic_error) << "outside a pass";
}
