#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

#include "runner/Runner.h"
#include "sim/fast/Wide.h"
#include "sim/model/objAnts.h"
#include "sim/model/objMobile.h"

namespace {

/// Runs the inner loops in one body of the kernels for its lifetime.
struct TInBody {
  explicit TInBody(TLanes lanes) { SetLanesAllowed(lanes); }
  ~TInBody() { SetLanesAllowed(LanesAllowedByEnvironment()); }
  TInBody(const TInBody&) = delete;
  TInBody& operator=(const TInBody&) = delete;
};

/// Each frame's trace, one string per frame.
std::vector<std::string> framesOf(const TScenario& s, bool literal) {
  std::vector<std::string> frames;
  TRunOptions options;
  options.literal = literal;
  options.onFrame = [&](int64_t frame, uint32_t clock, const TWorld& world) {
    std::ostringstream out;
    WriteTrace(out, frame, clock, world);
    frames.push_back(out.str());
  };
  RunScenario(s, options);
  return frames;
}

std::string firstDifferentLine(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  std::string la, lb;
  while (true) {
    const bool ga = static_cast<bool>(std::getline(x, la)),
               gb = static_cast<bool>(std::getline(y, lb));
    if (!ga && !gb) return "";
    if (!ga || !gb || la != lb)
      return "fast:    " + (ga ? la : "<end>") + "\nliteral: " + (gb ? lb : "<end>");
  }
}

}  // namespace

// The spatial index must give the literal algorithm's world at every frame. The golden
// scenario has following, reinforcing, destroying, arrivals and every command.
// The fast world runs once in each body of its inner loops that this processor has.
TEST(Equivalence, FastAndLiteralWorldsAgreeAtEveryFrame) {
  const TScenario s = LoadScenario(std::string(TRELVO_GOLDEN_DIR) + "/scenario.json");
  const std::vector<std::string> literal = framesOf(s, true);
  for (const TLanes lanes : RunnableLanes()) {
    std::vector<std::string> fast;
    {
      const TInBody body(lanes);
      fast = framesOf(s, false);
    }
    ASSERT_EQ(fast.size(), literal.size());
    for (size_t i = 0; i < fast.size(); ++i) {
      if (fast[i] != literal[i]) {
        FAIL() << LanesName(lanes) << " body, frame " << i + 1 << " differs first at\n"
               << firstDifferentLine(fast[i], literal[i]);
      }
    }
  }
}

TEST(Equivalence, ACrowdedBoxWithAntsOutsideTheArenaAgrees) {
  // Ants released around an IN far outside the box, in a tiny box, and resized to 0.
  const TScenario s = ParseScenario(
      R"({"width": 120, "height": 90, "in": [-500, 40], "out": [100, 80], "frames": 600,
      "parameters": {"sensorial_radius": 150, "searching_radius": 150, "stochastic": false},
      "commands": [{"frame": 0, "do": "release_searching", "count": "60"},
                   {"frame": 0, "do": "release_regular", "count": "60"},
                   {"frame": 200, "do": "resize", "size": [0, 0]},
                   {"frame": 260, "do": "resize", "size": [200, 150]}]})",
      "crowd", ".");
  EXPECT_EQ(framesOf(s, false), framesOf(s, true));
}

TEST(Equivalence, ThousandsReleasedAtOnceOnRingsFarOutsideTheBoxAgree) {
  // Rings of 3,000 ants reach 6,000 pixels out: most start far beyond the walls, where
  // the index keeps them apart by where they are, not in the edge cells.
  const TScenario s = ParseScenario(
      R"({"frames": 40,
      "commands": [{"frame": 0, "do": "release_regular", "count": "2000"},
                   {"frame": 0, "do": "release_searching", "count": "1000"},
                   {"frame": 20, "do": "resize", "size": [300, 200]}]})",
      "rings", ".");
  const std::vector<std::string> literal = framesOf(s, true);
  for (const TLanes lanes : RunnableLanes()) {
    const TInBody body(lanes);
    EXPECT_EQ(framesOf(s, false), literal) << LanesName(lanes);
  }
}
