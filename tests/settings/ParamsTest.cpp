/*
 * Checks the kParams table, which ties a key to its panel value, range, built-in value and
 * optional ant field, and the limiting built on it. The first test walks the whole table, so a new
 * row with a wrong member or range fails there; the others pin down particular numbers.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "settings/Params.h"

TEST(Params, EachParameterHasOneKeyOnePanelValueAndAtMostOneAntField) {
  std::set<std::string> keys;
  TPanelValues v;
  for (const TParamInfo& p : kParams) {
    EXPECT_TRUE(keys.insert(p.key).second) << p.key;
    // Exactly one of the two is set: the inequality rules out both and neither.
    EXPECT_NE(p.number == nullptr, p.flag == nullptr) << p.key;
    EXPECT_EQ(p.flag != nullptr, p.IsCheck()) << p.key;
    EXPECT_TRUE(p.antNumber == nullptr || p.antFlag == nullptr) << p.key;
    EXPECT_LE(p.min, p.builtIn) << p.key;
    EXPECT_LE(p.builtIn, p.max) << p.key;
    // Compared by address, so the lookup must return the table's own row and not a copy.
    EXPECT_EQ(FindParam(p.key), &p);
    // Each value lands in its own place: set one, and only it changes.
    TPanelValues changed = v;
    // Takes an end of the range that differs from the present value. A row whose min equals its
    // max could not change and would fail below.
    p.Set(changed, p.Get(v) == p.min ? p.max : p.min);
    // Two rows sharing one field would change together, and a row that reads another field than it
    // sets would not change itself; either breaks this equality.
    for (const TParamInfo& q : kParams)
      EXPECT_EQ(q.Get(changed) != q.Get(v), &q == &p) << p.key << " and " << q.key;
  }
  EXPECT_EQ(FindParam("no_such_key"), nullptr);
  EXPECT_EQ(Param("speed").Column(), "speed_px_s");
  EXPECT_EQ(Param("stochastic").Column(), "stochastic");
}

TEST(Params, ThePanelLimitsAValueAsItsControlDoes) {
  struct TCase {
    const char* key;
    int64_t given;
    int32_t used;
  };
  // Speed and direction are tried one step outside their ranges, and a flag takes a nonzero number
  // as 1.
  const TCase cases[] = {
      {"speed", 19, 20},
      {"speed", 501, 500},
      {"speed", 70000, 500},
      {"ant_direction", -1, 0},
      {"ant_direction", 361, 360},
      // A spin field keeps the low 16 bits first: 65536 + 45 is 45, 65535 is -1.
      {"sensorial_radius", 65536 + 45, 45},
      {"sensorial_radius", 65535, 1},
      {"pheromone_reinforcement", 32768, 1},  // -32768 after the cut
      {"stochastic", 0, 0},
      {"stochastic", 7, 1},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Param(c.key).Limited(c.given), c.used) << c.key << " " << c.given;
}

TEST(Params, TheBuiltInPresetIsWhatAReleaseHandsEachAnt) {
  const TAntParams a = BuiltInAntParams();
  const TPanelValues v;
  EXPECT_EQ(a.FSpeed, v.speed);
  EXPECT_EQ(a.FDirectionVariance, 80);
  EXPECT_EQ(a.FWalkBeforePause, 45);
  EXPECT_EQ(a.FPheromoneSpacing, 20);
  EXPECT_EQ(a.FPherDuration, 20);
  EXPECT_EQ(a.FPherReinforcement, 20);
  EXPECT_EQ(a.FSensorialRadius, 45);
  EXPECT_EQ(a.FSearchingRadius, 90);
  EXPECT_TRUE(a.FFollowsPher && a.FFollowsRPher && a.FSearcherFollows && a.FStochastic);
  EXPECT_FALSE(a.FDropFollow || a.FOnlyStopped);
  EXPECT_TRUE(v.display);
}
