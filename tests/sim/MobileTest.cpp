/*
 * Drives the movement model of a mobile object one method at a time: wall reflection, collisions,
 * heading arithmetic, velocity, clamped moves and pauses. The tests write the public fields
 * directly, call the method and compare the result or the fields afterwards. Where time matters, a
 * manual clock is constructed before the objects that read it, and the test advances it by hand.
 * Angles are in degrees with y growing downward, so heading 90 points up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "sim/model/WorldList.h"
#include "sim/model/objMobile.h"
#include "sim/model/objPheromone.h"

namespace {

/// A mobile object that only records the walls it bounced off.
class TProbe : public TMobileObject {
 public:
  std::vector<TWallSide> bounces;
  void Bounce(TWallSide side) override {
    bounces.push_back(side);
    TMobileObject::Bounce(side);
  }
};

int32_t reflect(int32_t d, TWallSide side) {
  TMobileObject m;
  m.FDirection = d;
  return m.ReflectedDirection(d, side);
}

}  // namespace

// Results equal 180 - d at the side walls and -d at top and bottom, but only modulo 360. They are
// not brought into 0..359: 45 at the left wall gives -225, which is 135 - 360, so callers must
// accept negative headings.
TEST(Mobile, ReflectionTable) {
  struct Case {
    int32_t d;
    TWallSide side;
    int32_t want;
  } cases[] = {{45, wsTop, -45},     {45, wsLeft, -225},  {300, wsRight, 240}, {300, wsBottom, 60},
               {135, wsLeft, 45},    {0, wsTop, 0},       {0, wsBottom, 0},    {89, wsRight, 91},
               {90, wsTop, 270},     {180, wsRight, 0},   {181, wsRight, 359}, {360, wsBottom, 0},
               {450, wsBottom, 270}, {400, wsTop, -40},   {-10, wsTop, 10},    {-10, wsRight, 190},
               {-200, wsLeft, 20},   {-200, wsRight, 20}, {-100, wsLeft, 280}};
  for (const auto& c : cases) EXPECT_EQ(reflect(c.d, c.side), c.want) << c.d << " side " << c.side;
}

// With FSize 3 a left edge at -0.5 (x 2.5) is tolerated and one at -1 (x 2.0) bounces; on the
// right 100.9 passes and 101 bounces. In a corner the side wall wins and the other wall gets no
// bounce in that call.
TEST(Mobile, WallsAreTestedLeftRightTopBottomOnePerStep) {
  const TRect arena{0, 0, 100, 80};
  struct Case {
    double x, y;
    std::vector<TWallSide> want;
  } cases[] = {{2.5, 40, {}},         {2.0, 40, {wsLeft}}, {97.9, 40, {}},
               {98.0, 40, {wsRight}}, {50, 2.0, {wsTop}},  {50, 78.0, {wsBottom}},
               {1.0, 1.0, {wsLeft}},  {99, 79, {wsRight}}};
  for (const auto& c : cases) {
    TProbe p;
    p.FSize = 3;
    p.FX = c.x;
    p.FY = c.y;
    p.CheckWalls(arena);
    EXPECT_EQ(p.bounces, c.want) << c.x << "," << c.y;
  }
}

// The reach is twice the caller's size plus the other's, here 2 * 3 + 3 = 9, and a distance of
// exactly 9 is a miss.
TEST(Mobile, CollisionIsStrictlyInsideInSinglePrecision) {
  TMobileObject a, b;
  a.FSize = b.FSize = 3;
  b.FX = 8.9;
  EXPECT_TRUE(a.CollidesWith(&b));
  b.FX = 9.0;
  EXPECT_FALSE(a.CollidesWith(&b));
  // The own half-size counts twice: a big object reaches further than a small one.
  TMobileObject big;
  big.FSize = 5;
  // The reach is 2 * 5 + 3 = 13 when the big object asks but 2 * 3 + 5 = 11 when the small one
  // does, so at 12.5 the answer depends on the caller.
  b.FX = 12.5;
  EXPECT_TRUE(big.CollidesWith(&b));
  EXPECT_FALSE(b.CollidesWith(&big));
}

TEST(Mobile, PheromonesNeverCollideOrTurn) {
  TManualClock clock(0);
  TWorldList world;
  auto* m = world.Add(std::make_unique<TMobileObject>());
  m->FSize = 3;
  m->FDirection = 10;
  m->FWorld = &world;
  // Both marks sit exactly on the object, so distance alone would count as a hit.
  world.Add(std::make_unique<TPheromone>(0, 0, &world, 20));
  world.Add(std::make_unique<TPheromone>(0, 0, &world, 20));
  m->CheckCollisions();
  EXPECT_EQ(m->FDirection, 10);
}

TEST(Mobile, CollideTurnsByTheOthersHeadingOrByNinety) {
  TMobileObject self, other;
  self.FDirection = 0;
  other.FDirection = 90;
  self.Collide(&other);
  EXPECT_EQ(self.FDirection, 270);
  // A partner that is not mobile causes a quarter turn: 300 + 90 = 390, wrapped to 30.
  TSimObject plain;
  self.FDirection = 300;
  self.Collide(&plain);
  EXPECT_EQ(self.FDirection, 30);
}

TEST(Mobile, CollidesWithTheFirstPartnerInListOrder) {
  TWorldList world;
  auto* me = world.Add(std::make_unique<TMobileObject>());
  auto* first = world.Add(std::make_unique<TMobileObject>());
  auto* second = world.Add(std::make_unique<TMobileObject>());
  for (auto* o : {me, first, second}) {
    o->FSize = 3;
    o->FWorld = &world;
  }
  first->FDirection = 90;
  second->FDirection = 0;
  // Both partners are well within reach, so only list order decides. The second one's heading of 0
  // would not produce 270.
  first->FX = 1;
  second->FX = -1;
  me->CheckCollisions();
  EXPECT_EQ(me->FDirection, 270);
}

// One 360 is added to a negative sum before the remainder is taken: 0 - 400 gives -400, then -40,
// and the remainder keeps the sign. Taking the remainder first would end at 320.
TEST(Mobile, TurnByAddsThreeSixtyOnceAndKeepsTheDividendsSign) {
  struct Case {
    int32_t dir, delta, want;
  } cases[] = {{0, -400, -40}, {0, -40, 320},   {350, 20, 10},
               {10, -370, 0},  {100, 900, 280}, {0, -720, 0}};
  for (const auto& c : cases) {
    TMobileObject m;
    m.FDirection = c.dir;
    EXPECT_EQ(m.TurnBy(c.delta), c.want) << c.dir << "+" << c.delta;
    // TurnBy only computes; the caller has to store the result.
    EXPECT_EQ(m.FDirection, c.dir);
  }
}

// A slope of exactly 45 degrees gives 44 because the computed angle lands just below 45 and is
// cut, not rounded. The mirrored case is built from the same value, 180 - 44 = 136. A target on
// the object itself gives 0.
TEST(Mobile, HeadingToTruncatesTheArcSine) {
  struct Case {
    double dx, dy;
    int32_t want;
  } cases[] = {{10, -5, 26},  {-10, 5, 206}, {10, -10, 44}, {0, -10, 90},   {0, 10, 270},
               {-10, 0, 180}, {0, 0, 0},     {10, 0, 0},    {-10, -10, 136}};
  for (const auto& c : cases) {
    TMobileObject m;
    m.FX = 100;
    m.FY = 100;
    EXPECT_EQ(m.HeadingTo({100 + c.dx, 100 + c.dy}), c.want) << c.dx << "," << c.dy;
  }
}

TEST(Mobile, VelocityFollowsTheFrameRate) {
  TMobileObject m;
  m.FSpeed = 50;
  // A rate of 0 means no division, so the full speed applies to one step; at 25 frames it is 50 /
  // 25 = 2.
  m.UpdateVelocity(0);
  EXPECT_DOUBLE_EQ(m.FDX, 50.0);
  m.UpdateVelocity(25);
  EXPECT_DOUBLE_EQ(m.FDX, 2.0);
  m.FDirection = 90;
  m.UpdateVelocity(25);
  EXPECT_NEAR(m.FDX, 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(m.FDY, -2.0);
}

TEST(Mobile, TheCosineAndSineOfAHeadingAreThoseComputed) {
  // Inside the table and beyond it on both sides.
  std::vector<int32_t> headings = {INT32_MIN, -100000, 100000, INT32_MAX};
  for (int32_t d = -2000; d <= 2000; ++d) headings.push_back(d);
  // The comparison is exact, so a tabled value must be the very double computed here, with the
  // same order of operations.
  for (const int32_t d : headings) {
    const double theta = d * 3.141592653589793 / 180;
    double c = 0, s = 0;
    CosSinOfHeading(d, c, s);
    EXPECT_EQ(c, std::cos(theta)) << d;
    EXPECT_EQ(s, std::sin(theta)) << d;
  }
}

// The limits keep the centre FSize away from the walls, 3 and 100 - 3 = 97. A sum of exactly 0 is
// already clamped.
TEST(Mobile, MoveClampsTheCentreInOrder) {
  const TRect arena{0, 0, 100, 80};
  struct Case {
    double x, dx, want;
  } cases[] = {{10, -14, 3}, {10, -10, 3}, {90, 10, 97}, {90, 20, 97}, {50, 1.5, 51.5}};
  for (const auto& c : cases) {
    TMobileObject m;
    m.FSize = 3;
    m.FX = c.x;
    m.FY = 40;
    m.FDX = c.dx;
    m.Move(arena);
    EXPECT_DOUBLE_EQ(m.FX, c.want) << c.x << "+" << c.dx;
  }
  // A NaN position is clamped like one that is not greater than 0.
  TMobileObject m;
  m.FSize = 3;
  m.FX = std::nan("");
  m.FY = 40;
  m.Move(arena);
  EXPECT_EQ(m.FX, 3);
}

TEST(Mobile, PauseCountsDownOnTheClockAndIgnoresNewRequests) {
  TManualClock clock(0xFFFFFF00u);  // the countdown crosses the clock's wrap
  TMobileObject m;
  m.FSpeed = 50;
  m.FDX = 5;
  m.Pause(1000);
  clock.Advance(700);
  m.Pause(1000);  // 300 ms left: ignored
  // Move refreshes FPauseLeft from the clock: 1000 - 700 = 300. Neither later request restarts the
  // countdown.
  m.Move({0, 0, 100, 100});
  EXPECT_TRUE(m.FPaused);
  EXPECT_EQ(m.FPauseLeft, 300);
  m.Pause(1000);
  EXPECT_EQ(m.FPauseLeft, 300);
  clock.Advance(300);
  m.Move({0, 0, 100, 100});
  EXPECT_FALSE(m.FPaused);
  EXPECT_EQ(m.FX, 0);  // the step that ends the pause does not move
  m.Move({0, 0, 100, 100});
  EXPECT_EQ(m.FX, 5);
}

TEST(Mobile, AZeroPauseStillFreezesOneMove) {
  TManualClock clock(5);
  TMobileObject m;
  m.FX = 50;
  m.FDX = 5;
  m.Pause(0);
  // The pause has already run out, but the call that finds this only clears it and leaves the
  // position alone.
  m.Move({0, 0, 100, 100});
  EXPECT_EQ(m.FX, 50);
  m.Move({0, 0, 100, 100});
  EXPECT_EQ(m.FX, 55);
}

TEST(Mobile, InactiveObjectsDoNotStep) {
  TMobileObject m;
  m.FSpeed = 50;
  m.Step({0, 0, 100, 100}, 0);
  EXPECT_EQ(m.FDX, 0);
  m.Activate();
  m.FX = 10;
  m.FY = 10;
  m.Step({0, 0, 100, 100}, 0);
  EXPECT_EQ(m.FX, 60);
}
