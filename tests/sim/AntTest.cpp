/*
 * Pins the ant's behaviour to exact numbers: its random draws, walking, pausing, pheromone laying,
 * collisions and drawing. Random results are compared with a second generator, Lcg, started from
 * the same seed and asked for the same draws in the same order, so a draw added, dropped or moved
 * in the ant's code breaks the tests. Most tests set an ant's fields by hand and call a single
 * method, which keeps the other parts of a frame out of the result. The drawing tests read back
 * the calls noted by a recording canvas.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sim/model/Random.h"
#include "support/RecordingCanvas.h"
#include "support/SimFixture.h"

namespace {

/// The generator written out independently: seed' = seed * 134775813 + 1.
struct Lcg {
  uint32_t seed;
  // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus, so no explicit
  // remainder is needed.
  uint32_t next() { return seed = seed * 134775813u + 1u; }
  // Scales the 32-bit draw to 0..n-1 by taking the high half of a 64-bit product; without the
  // widening the product would lose that half. With n = 0 the result is 0, but the seed still
  // moves on.
  int32_t random(uint32_t n) { return static_cast<int32_t>((uint64_t{next()} * n) >> 32); }
};

}  // namespace

TEST(RandomSource, IsTheLinearCongruentialGenerator) {
  uint32_t RandSeed = 12345;
  Lcg ref{12345};
  for (int i = 0; i < 100; ++i) EXPECT_EQ(Random(RandSeed, 360), ref.random(360));
  EXPECT_EQ(Random(RandSeed, 0), 0);
  EXPECT_EQ(Random(RandSeed, 1), 0);
  // The calls with 0 and 1 could return nothing but 0, yet each used up a draw, so the reference
  // has to take two steps to catch up.
  ref.next();
  ref.next();
  EXPECT_EQ(RandSeed, ref.seed);
  // From seed 0 the next seed is 0 * 134775813 + 1 = 1, so the fraction is the new seed over 2^32,
  // not the old one.
  RandSeed = 0;
  EXPECT_DOUBLE_EQ(RandomFraction(RandSeed), 1.0 / 4294967296.0);
  EXPECT_EQ(RandSeed, 1u);
}

using AntTest = SimTest;

TEST_F(AntTest, ConstructionDrawsInOrderFromAReseededSource) {
  TAnt a(world.Objects());
  // The seed is the clock reading, 1000000, times the ant's serial number. From it come a walk of
  // 140, a heading of 201 and a first turn after 50; the last draw is bounded by the walk just
  // drawn, so the order matters.
  Lcg ref{1000000u * 1u};
  const int32_t walk = ref.random(150);
  const int32_t dir = ref.random(360);
  EXPECT_EQ(a.FWalkBeforePause, walk);
  EXPECT_EQ(a.FDirection, dir);
  EXPECT_EQ(a.FNextTurnDistance, ref.random(static_cast<uint32_t>(walk)));
  EXPECT_EQ(a.FName, "ant_1");
  EXPECT_EQ(a.FSize, 3);
  EXPECT_EQ(a.FSpeed, 50);
  EXPECT_EQ(a.FState, asRegular);
  // The counter holds the next serial to give out, not the number of ants made.
  EXPECT_EQ(ctx().AntCounter, 2);

  TAnt b(world.Objects());  // same millisecond, next serial: a different seed
  Lcg ref2{1000000u * 2u};
  EXPECT_EQ(b.FWalkBeforePause, ref2.random(150));
  EXPECT_EQ(b.FName, "ant_2");
}

TEST_F(AntTest, SerialsAreNeverReused) {
  world.ReleaseAnts(3, asRegular, BuiltInAntParams());
  world.ClearAll();
  world.ReleaseAnts(1, asRegular, BuiltInAntParams());
  EXPECT_EQ(world.Objects()[0]->FName, "ant_4");
}

TEST_F(AntTest, TheFirstStepCountsNoDistance) {
  TAnt* a = AddAnt(100, 100, asSearching);
  // Keeps a random turn out of reach, since a turn would set the walked distance back to 0.
  a->FNextTurnDistance = 1000;
  a->Step({0, 0, 800, 600}, 60);
  EXPECT_EQ(a->FWalkDistance, 0.0);
  EXPECT_EQ(a->FPherDistance, 0.0);
  a->Step({0, 0, 800, 600}, 60);
  EXPECT_NEAR(a->FWalkDistance, 50.0 / 60, 1e-12);
}

TEST_F(AntTest, ARandomTurnDrawsAmountThenSignThenNextDistanceAndPauses) {
  for (TAntState state : {asRegular, asSearching}) {
    TAnt* a = AddAnt(100, 100, state);
    a->FDirection = 100;
    // A threshold of 0 is reached at once, even by the step of no length below.
    a->FNextTurnDistance = 0;
    a->FWalkBeforePause = 45;
    a->FDirectionVariance = 80;
    ctx().RandSeed = 777;
    Lcg ref{777};
    // With a variance of 80 a searching ant turns by 20 to 59 degrees, a regular one by 0 to 79.
    // Seed 777 gives 35 and 30; the fraction is then about 0.68, so the sign is 1 and the headings
    // become 135 and 130. The next distance is 10 + 22 = 32 for both.
    const int32_t amount = state == asSearching ? ref.random(40) + 20 : ref.random(80);
    const double frac = ref.next() / 4294967296.0;
    const int32_t sign = frac > 0.5 ? 1 : -1;
    const int32_t next = ref.random(45) + 22;
    a->RandomWalk(0, 0);
    EXPECT_EQ(a->FDirection, ((100 + amount * sign) + 360) % 360) << int(state);
    EXPECT_EQ(a->FNextTurnDistance, next);
    EXPECT_EQ(a->FWalkDistance, 0.0);
    EXPECT_TRUE(a->FPaused);
    EXPECT_EQ(a->FPauseLeft, 100);  // speed 50: Trunc(50 / 50) * 100
  }
}

TEST_F(AntTest, PauseLengthFollowsTheSpeed) {
  // The quotient 50 / speed is truncated before it is multiplied by 100: 20 gives 2.5, so 200, and
  // 26 gives 1.92, so 100. Above 50 the length is 0, yet the ant is still marked as paused.
  const std::pair<int32_t, int32_t> cases[] = {{20, 200}, {25, 200}, {26, 100},
                                               {50, 100}, {51, 0},   {500, 0}};
  for (auto [speed, pause] : cases) {
    TAnt* a = AddAnt(100, 100);
    a->FSpeed = speed;
    a->FWalkBeforePause = 45;
    a->FNextTurnDistance = 0;
    a->RandomWalk(0, 0);
    EXPECT_TRUE(a->FPaused);
    EXPECT_EQ(a->FPauseLeft, pause) << speed;
  }
}

TEST_F(AntTest, AFollowingAntTakesNoRandomTurnButKeepsCounting) {
  TAnt* a = AddAnt(100, 100, asRegular | asFollowing);
  a->FDirection = 33;
  a->FNextTurnDistance = 1;
  // The step is 5 long and passes the threshold of 1, so only the following state holds the turn
  // back.
  a->RandomWalk(3, 4);
  EXPECT_EQ(a->FDirection, 33);
  EXPECT_EQ(a->FWalkDistance, 5.0);
  EXPECT_FALSE(a->FPaused);
}

TEST_F(AntTest, WalkBeforePauseOfOneTurnsEveryFrame) {
  TAntParams p = BuiltInAntParams();
  p.FWalkBeforePause = 1;
  TAnt* a = AddAnt(400, 300, asRegular, p);
  a->FNextTurnDistance = 0;
  for (int i = 0; i < 5; ++i) {
    a->RandomWalk(0, 0);
    // The new threshold is 0 again, so the next call turns too, however short the step.
    EXPECT_EQ(a->FNextTurnDistance, 0.0);  // Random(1) + 1 div 2
    EXPECT_EQ(a->FWalkDistance, 0.0);
  }
}

TEST_F(AntTest, SearchingAntsLayAtTheTruncatedPositionEverySpacing) {
  TAnt* a = AddAnt(100.9, 50.7, asSearching);
  a->FPheromoneSpacing = 5;
  a->FPherDuration = 7;
  a->FPherReinforcement = 9;
  a->LayPheromone(3, 0);
  EXPECT_EQ(world.Objects().Count(), 1u);
  a->LayPheromone(3, 0);  // 6 >= 5: lay, and restart from 0 (not from the excess)
  ASSERT_EQ(world.Objects().Count(), 2u);
  auto* p = static_cast<TPheromone*>(world.Objects()[1]);
  EXPECT_EQ(p->FX, 100);
  EXPECT_EQ(p->FY, 50);
  EXPECT_EQ(p->FOwner, a->FId);
  EXPECT_EQ(p->FReinforcement, 9);
  // The duration is given in seconds, the two times in milliseconds.
  EXPECT_EQ(p->FExpires - p->FCreated, 7000u);
  EXPECT_EQ(a->FPherDistance, 0.0);
  EXPECT_EQ(a->FTrail, (std::vector<TObjId>{p->FId}));
}

TEST_F(AntTest, WhoLaysAndWhoCounts) {
  struct Case {
    TAntState state;
    bool dropFollow;
    bool lays;
  } cases[] = {{asRegular, true, false},
               {asRegular | asFollowing, false, false},
               {asRegular | asFollowing, true, true},
               {asSearching, false, true},
               {asSearching | asFollowing, false, true},
               {asDestroying, true, false}};
  for (const auto& c : cases) {
    world.Objects().Clear();
    TAnt* a = AddAnt(50, 50, c.state);
    a->FPheromoneSpacing = 1;
    a->FDropFollow = c.dropFollow;
    // A step of 1 on top of this passes the spacing of 1, so an ant that counts lays at once and
    // goes back to 0; a remaining 0.25 shows that the step was not even added.
    a->FPherDistance = 0.25;
    a->LayPheromone(1, 0);
    EXPECT_EQ(world.Objects().Count(), c.lays ? 2u : 1u) << int(c.state);
    EXPECT_EQ(a->FPherDistance, c.lays ? 0.0 : 0.25) << int(c.state);  // non-layers do not count
    // A following regular ant with dropFollow lays a mark but keeps no trail of it; only searching
    // ants remember their marks.
    EXPECT_EQ(a->FTrail.size(), c.lays && a->IsSearching() ? 1u : 0u);
  }
}

TEST_F(AntTest, APausingSearchingAntStillLays) {
  TAnt* a = AddAnt(200, 200, asSearching);
  a->FPheromoneSpacing = 1;
  a->FNextTurnDistance = 1e9;
  // Stands for the last movement before the pause. It exceeds the spacing of 1, so a mark is laid
  // although the ant stays at 200.
  a->FDX = 2;
  a->Pause(10000);
  a->Step({0, 0, 800, 600}, 60);
  EXPECT_TRUE(a->FPaused);
  EXPECT_EQ(a->FX, 200);
  EXPECT_EQ(world.Objects().Count(), 2u);
}

TEST_F(AntTest, OnlyRegularAntsTurnAwayOnCollision) {
  for (TAntState state :
       {asRegular, asDestroying, asSearching, TAntState(asRegular | asFollowing)}) {
    TAnt* a = AddAnt(100, 100, state);
    TAnt* other = AddAnt(101, 100);
    a->FDirection = 0;
    other->FDirection = 90;
    // The pair is handed over directly, so no frame has to run and find the contact. A regular ant
    // that is following keeps its heading, as a searching one does.
    a->Collide(other);
    const bool turns = state == asRegular || state == asDestroying;
    EXPECT_EQ(a->FDirection, turns ? 270 : 0) << int(state);
  }
}

TEST_F(AntTest, ReleaseSnapshotKeepsConstructionDrawsButTakesThePanel) {
  TAntParams p = BuiltInAntParams();
  p.FSpeed = 120;
  p.FWalkBeforePause = 99;
  p.FDirectionVariance = 7;
  world.ReleaseAnt({10, 20}, asSearching, p);
  auto* a = static_cast<TAnt*>(world.Objects()[0]);
  Lcg ref{1000000u};
  // The first turn distance was drawn against this walk of 140, giving 50, before the panel's 99
  // replaced it. Drawing after the replacement would give 35.
  const int32_t walk = ref.random(150);
  EXPECT_EQ(a->FDirection, ref.random(360));
  EXPECT_EQ(a->FNextTurnDistance, ref.random(static_cast<uint32_t>(walk)));
  EXPECT_EQ(a->FWalkBeforePause, 99);
  EXPECT_EQ(a->FSpeed, 120);
  EXPECT_EQ(a->FDirectionVariance, 7);
  EXPECT_EQ(a->FState, asSearching);
  EXPECT_TRUE(a->FActive && a->FReleased);
  EXPECT_EQ(a->FWorld, &world.Objects());
}

// --- Drawing ---------------------------------------------------------------------------------

TEST_F(AntTest, BodyColourByKindAndNothingElseWithoutIndicators) {
  ctx().ShowIndicators = false;
  struct Case {
    TAntState state;
    TColor body;
  } cases[] = {{asRegular, clMaroon},
               {asSearching, clYellow},
               {asSearching | asFollowing, clYellow},
               {asRegular | asFollowing, clMaroon},
               {asDestroying, clMaroon},
               {asReinforcing, clMaroon}};
  for (const auto& c : cases) {
    TAnt* a = AddAnt(10.9, 20.2, c.state);
    TRecordingCanvas canvas;
    a->Draw(canvas);
    ASSERT_EQ(canvas.calls.size(), 1u);
    EXPECT_EQ(canvas.calls[0].op, "Rectangle");
    // The position is truncated to (10, 20) first, then the ant's size of 3 is taken off and added
    // on each side.
    EXPECT_EQ(canvas.calls[0].args, (std::vector<int32_t>{7, 17, 13, 23}));
    EXPECT_EQ(canvas.calls[0].brush.Color, c.body);
    EXPECT_EQ(canvas.calls[0].pen.Color, clBlack);
  }
}

TEST_F(AntTest, IndicatorLabelCircleAndHeadingLine) {
  ctx().ShowIndicators = true;
  TAntParams p = BuiltInAntParams();
  p.FSensorialRadius = 45;
  p.FSearchingRadius = 90;
  struct Case {
    TAntState state;
    std::string label;
    TColor circle;
    int32_t radius;
    // True where the pen already has the circle's colour when the label is written, false where it
    // is still white. An empty label stands for the ant's name.
    bool penBeforeText;
  } cases[] = {{asRegular, "", clLime, 45, false},
               {asRegular | asFollowing, "to -17\u00BA", clNavy, 45, false},
               {asSearching | asFollowing, "to -17\u00BA", clNavy, 90, false},
               {asSearching, "search", clYellow, 90, true},
               {asDestroying, "destroy [2]", clRed, 45, true},
               {asReinforcing, "reinforce [2]", clWhite, 45, true}};
  for (const auto& c : cases) {
    TAnt* a = AddAnt(100.7, 50.2, c.state, p);
    // The label shows the target as stored; a negative angle is not brought into 0..359.
    a->FTargetDirection = -17;
    a->FDirection = 90;
    a->FTrail = {1, 2};
    TRecordingCanvas canvas;
    a->Draw(canvas);
    const std::string label = c.label.empty() ? a->FName : c.label;
    const TCanvasCall* text = canvas.Text(label);
    ASSERT_NE(text, nullptr) << label;
    EXPECT_EQ(text->args, (std::vector<int32_t>{98, 52}));
    EXPECT_EQ(text->brush.Style, TBrushStyle::bsClear);
    EXPECT_EQ(text->pen.Color, c.penBeforeText ? c.circle : clWhite) << label;
    const auto ellipses = canvas.Of("Ellipse");
    ASSERT_EQ(ellipses.size(), 1u);
    EXPECT_EQ(ellipses[0].args,
              (std::vector<int32_t>{100 - c.radius, 50 - c.radius, 100 + c.radius, 50 + c.radius}));
    EXPECT_EQ(ellipses[0].pen.Color, c.circle);
    const auto lines = canvas.Of("LineTo");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(canvas.Of("MoveTo")[0].args, (std::vector<int32_t>{100, 50}));
    // The line is 20 long, and heading 90 points up the canvas, where y decreases: 50 - 20 = 30.
    EXPECT_EQ(lines[0].args, (std::vector<int32_t>{100, 30}));
  }
}

TEST_F(AntTest, HeadingLineTruncatesTowardZero) {
  ctx().ShowIndicators = true;
  TAnt* a = AddAnt(10, 10);
  a->FDirection = 135;  // (10 - 14.14, 10 - 14.14) -> (-4, -4)
  TRecordingCanvas canvas;
  a->Draw(canvas);
  // Rounding down would give -5; the two ways differ only for negative coordinates, hence an ant
  // this close to the corner.
  EXPECT_EQ(canvas.Of("LineTo")[0].args, (std::vector<int32_t>{-4, -4}));
}
