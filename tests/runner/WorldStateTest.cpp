#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/CommandDriver.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "runner/Runner.h"
#include "runner/WorldState.h"
#include "sim/fast/Wide.h"
#include "support/TempDir.h"
#include "support/TextDiff.h"
#include "world/World.h"

namespace {

std::string goldenScenario() {
  return std::string(TRELVO_GOLDEN_DIR) + "/scenario.json";
}

void SaveText(const std::string& path, const std::string& text) {
  TFileOutput out(path);
  out.Write(text);
  out.Commit();
}

/// One run of the golden scenario: its trace every 20 frames, its records and the world
/// saved at the end.
struct TRun {
  std::string trace, state;
  std::vector<std::string> records;
};

TRun runGolden(const std::vector<std::string>& overrides, bool literal, int64_t saveAt = -1,
               const std::string& from = "") {
  std::ostringstream trace;
  std::string saved;
  TRunOptions o;
  o.trace = &trace;
  o.traceEvery = 20;
  o.literal = literal;
  o.savedState = &saved;
  o.saveAt = saveAt;
  o.fromState = from;
  o.continueSaved = !from.empty();
  const TScenario s = from.empty() ? LoadScenario(goldenScenario(), overrides) : TScenario{};
  const TRunResult r = RunScenario(s, o);
  EXPECT_TRUE(r.saved);
  return {trace.str(), saved, r.records};
}

}  // namespace

TEST(WorldState, TheGoldenScenarioGoesOnBitForBitFromAWorldSavedAtAnyFrame) {
  // Frames where something is about to happen: the first, one before a release, the
  // speed change (saved before its command runs), mid-run, marks waiting to leave, just
  // before "clear all", and the end.
  // As written, and with marks that last three seconds, so that spent ones wait for
  // the next frame's purge when the world is saved.
  const std::vector<std::vector<std::string>> variants = {{}, {"pheromone_duration=3"}};
  for (const bool vectors : {true, false}) {
    SetVectorsAllowed(vectors && VectorsAllowedByEnvironment());
    for (const bool literal : {false, true}) {
      for (const auto& overrides : variants) {
        SCOPED_TRACE(std::string(literal ? "literal" : "fast") + (vectors ? "" : ", portable") +
                     (overrides.empty() ? "" : ", short-lived marks"));
        const TRun whole = runGolden(overrides, literal);
        ASSERT_FALSE(whole.state.empty());
        std::vector<int64_t> frames = {0, 1, 299, 600, 1337, 2390, 2400};
        if (!overrides.empty()) {
          // The first frame after which spent marks wait for the next purge.
          TRunOptions o;
          o.literal = literal;
          int64_t pending = -1;
          o.onFrame = [&](int64_t k, uint32_t, const TWorld& w) {
            if (pending < 0 && !w.Context().PendingRemoval.empty()) pending = k;
          };
          RunScenario(LoadScenario(goldenScenario(), overrides), o);
          ASSERT_GT(pending, 0) << "no frame leaves marks waiting";
          frames.push_back(pending);
        }
        for (const int64_t k : frames) {
          SCOPED_TRACE("saved at frame " + std::to_string(k));
          TTempDir dir;
          const std::string saved = dir.File("at.json");
          SaveText(saved, runGolden(overrides, literal, k).state);
          const TRun rest = runGolden(overrides, literal, -1, saved);
          // The trace lines of the first part are those up to frame k.
          std::string head;
          std::istringstream lines(whole.trace);
          for (std::string line; std::getline(lines, line);) {
            if (line.rfind("F ", 0) == 0 && std::stoll(line.substr(2)) > k) break;
            head += line + "\n";
          }
          EXPECT_EQ(FirstDifference(head + rest.trace, whole.trace), "");
          EXPECT_EQ(rest.records, whole.records);
          EXPECT_EQ(FirstDifference(rest.state, whole.state), "");
        }
      }
    }
  }
  SetVectorsAllowed(VectorsAllowedByEnvironment());
}

TEST(WorldState, SavedBetweenAnyTwoCommandsTheNextFramesAreTheSame) {
  // Random commands as the fuzz driver gives them (with removals and arrivals waiting,
  // marks listed twice, a timer stopped or reset), saved and read back into a second
  // world at random moments: both then run the same frames to the same world.
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TManualClock clock(0x7FFFF000u + seed);
    uint64_t state = seed;
    auto pick = [&state](int lo, int hi) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      return lo + static_cast<int>((state >> 33) % static_cast<uint64_t>(hi - lo + 1));
    };
    TWorld world;
    TCommandDriver driver(world, clock, pick, 400);
    for (int step = 0; step < 120; ++step) {
      driver.RunOne();
      if (step % 20 != 19) continue;
      const uint32_t now = clock.Now();
      const std::string text = WorldStateText(world, now, nullptr, "saved");
      TWorld copy;
      const TLoadedWorld loaded = ReadWorldState(text, "saved", copy);
      EXPECT_EQ(loaded.clock, now);
      EXPECT_EQ(FirstDifference(WorldStateText(copy, now, nullptr, "saved"), text), "");
      // The same frames on both, then the same world.
      const uint32_t start = clock.Now();
      for (const bool original : {true, false}) {
        clock.Set(start);
        TWorld& w = original ? world : copy;
        for (int f = 1; f <= 30; ++f) {
          clock.Set(start + static_cast<uint32_t>(f * 1000 / 60));
          w.RunFrameUndrawn(60);
        }
      }
      EXPECT_EQ(FirstDifference(WorldStateText(copy, clock.Now(), nullptr, "saved"),
                                WorldStateText(world, clock.Now(), nullptr, "saved")),
                "");
    }
  }
}
