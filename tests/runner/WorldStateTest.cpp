#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/CommandDriver.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "runner/Runner.h"
#include "runner/WorldState.h"
#include "settings/Params.h"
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
  TRecordLines records;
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
  for (const TLanes lanes : RunnableLanes()) {
    SetLanesAllowed(lanes);
    for (const bool literal : {false, true}) {
      for (const auto& overrides : variants) {
        SCOPED_TRACE(std::string(literal ? "literal" : "fast") + ", " + LanesName(lanes) +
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
  SetLanesAllowed(LanesAllowedByEnvironment());
}

TEST(WorldState, AWorldOpenedOverARunningOneGoesOnAsInAFreshOne) {
  // The window opens a saved world in place of the one running, whose marks may have the
  // identities of the saved world's: nothing of the old world may carry into the new.
  const std::string saved = runGolden({}, false, 600).state;
  TManualClock clock(1000);
  const auto goOn = [&](TWorld& w) {
    const TSavedMoment at = ReadWorldState(saved, "saved", w);
    for (int f = 1; f <= 300; ++f) {
      clock.Set(at.clock + static_cast<uint32_t>(f * 1000 / 60));
      w.RunFrameUndrawn(60);
    }
    return WorldStateText(w, TSavedMoment::At(clock.Now()), "saved");
  };
  TWorld fresh;
  const std::string want = goOn(fresh);
  TWorld busy;
  busy.SetAreaSize(1200, 800);
  busy.PlaceMarkers();
  busy.ReleaseFromText("300", asSearching, BuiltInAntParams());
  busy.ReleaseFromText("300", asRegular, BuiltInAntParams());
  for (int f = 1; f <= 600; ++f) {
    clock.Set(1000 + static_cast<uint32_t>(f * 1000 / 60));
    busy.RunFrameUndrawn(60);
  }
  ASSERT_GT(busy.PheromoneCount(), 100);
  EXPECT_EQ(FirstDifference(goOn(busy), want), "");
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
      const std::string text = WorldStateText(world, TSavedMoment::At(now), "saved");
      TWorld copy;
      const TSavedMoment loaded = ReadWorldState(text, "saved", copy);
      EXPECT_EQ(loaded.clock, now);
      EXPECT_EQ(FirstDifference(WorldStateText(copy, TSavedMoment::At(now), "saved"), text), "");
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
      EXPECT_EQ(FirstDifference(WorldStateText(copy, TSavedMoment::At(clock.Now()), "saved"),
                                WorldStateText(world, TSavedMoment::At(clock.Now()), "saved")),
                "");
    }
  }
}

namespace {

/// A small saved world: a searching ant with a trail of two marks, a regular ant, one
/// record each, a mark waiting to leave.
std::string smallWorld() {
  TManualClock clock(5000);
  TWorld world;
  world.SetAreaSize(400, 300);
  world.PlaceMarkers();
  world.ReleaseFromText("1", asSearching, BuiltInAntParams());
  for (int f = 1; f <= 90; ++f) {
    clock.Set(5000 + static_cast<uint32_t>(f * 1000 / 60));
    world.RunFrameUndrawn(60);
  }
  world.ReleaseFromText("1", asRegular, BuiltInAntParams());
  world.Objects().Context().PendingRemoval.push_back(world.Objects().IdAt(1));
  return WorldStateText(world, TSavedMoment::At(clock.Now()), "small.json");
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TEST(WorldState, AFileThatIsNotASavedWorldIsRefusedWithItsReasonAndTheWorldStaysAsItWas) {
  const std::string good = smallWorld();
  ASSERT_NE(good.find("\"trail\""), std::string::npos);
  // The first mark's row, and the first ant's, to edit.
  const size_t markAt = good.find("[\"pheromone\",");
  const std::string markRow = good.substr(markAt, good.find(']', markAt) + 1 - markAt);
  const size_t antAt = good.find("[\"ant\",");
  const std::string antHead = good.substr(antAt, good.find(',', good.find(',', antAt) + 1) - antAt);
  const struct Case {
    const char* what;
    std::string text;
    const char* says;
  } cases[] = {
      {"cut short", good.substr(0, good.size() / 2), "is not valid JSON"},
      {"not an object", "[1, 2]", "must hold a JSON object"},
      {"another format", replaced(good, "\"trelvo-world\"", "\"trelvo-scenario\""),
       "\"format\": is not \"trelvo-world\""},
      {"a later version", replaced(good, "\"version\": 1,", "\"version\": 2,"),
       "\"version\": is 2, newer than this program reads (1)"},
      {"a wrong type", replaced(good, "\"rand_seed\": ", "\"rand_seed\": \"x\", \"was\": "),
       "\"rand_seed\": must be a whole number"},
      {"out of range",
       replaced(good, "\"ant_counter\": ", "\"ant_counter\": 4294967296, \"was\": "),
       "\"ant_counter\": must be from"},
      {"a key missing", replaced(good, "\"show_indicators\"", "\"show_indicator\""),
       "\"show_indicators\": is missing"},
      {"an identity never issued",
       replaced(good, "\"pending_removal\": [", "\"pending_removal\": [99999,"),
       "\"pending_removal[0]\": is not an identity of this world"},
      {"objects out of order",
       replaced(good, markRow,
                "[\"pheromone\",1" + markRow.substr(markRow.find(',', markRow.find(',') + 1))),
       "must be larger than the identity before it"},
      {"a mark of no known kind", replaced(good, "[\"pheromone\",", "[\"stone\","),
       "must be ant or pheromone"},
      {"a position that is not a number", replaced(good, antHead + ",", antHead + ",null,"),
       "must have 37 columns"},
      {"a record that is not one", replaced(good, "\"line\":\"", "\"line\":\"\\u001b[2J"),
       "is not an event record"},
      {"a record of a name that is only somewhere in its line",
       replaced(good, "\"name\":\"ant_1\"", "\"name\":\"I\""), "is not the name in its line"},
      {"a columns list of another version",
       replaced(good, "\"speed\",\"direction\"", "\"direction\",\"speed\""),
       "\"ant_columns\": are not the columns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TManualClock clock(1);
    TWorld world;
    world.ReleaseFromText("3", asRegular, BuiltInAntParams());
    const std::string before = WorldStateText(world, TSavedMoment::At(1), "before");
    try {
      ReadWorldState(c.text, "bad.json", world);
      ADD_FAILURE() << "read without complaint";
    } catch (const TWorldStateError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("bad.json: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_EQ(message.find('\x1b'), std::string::npos) << "control characters escaped";
    }
    EXPECT_EQ(WorldStateText(world, TSavedMoment::At(1), "before"), before);
  }
}

/// An identity the world has issued to an object that is no longer in it.
TObjId goneId(const TWorld& world) {
  for (TObjId id = 1; id <= world.Objects().LastIssuedId(); ++id)
    if (!world.Objects().Find(id)) return id;
  return 0;
}

TEST(WorldState, ReferencesNameTheirOwnKindOrAnObjectThatHasLeft) {
  TManualClock clock(5000);
  TWorld world;
  world.SetAreaSize(400, 300);
  world.PlaceMarkers();
  world.ReleaseFromText("2", asSearching, BuiltInAntParams());
  for (int f = 1; f <= 60; ++f) {
    clock.Set(5000 + static_cast<uint32_t>(f * 1000 / 60));
    world.RunFrameUndrawn(60);
  }
  auto* first = static_cast<TAnt*>(world.Objects()[0]);
  TAnt* second = nullptr;
  for (size_t i = 1; i < world.Objects().Count(); ++i)
    if (!world.Objects()[i]->IsPheromone()) second = static_cast<TAnt*>(world.Objects()[i]);
  ASSERT_NE(second, nullptr);
  const size_t last = world.Objects().Count() - 1;
  ASSERT_TRUE(world.Objects()[last]->IsPheromone());
  world.Objects().RemoveIds({world.Objects().IdAt(last)});  // a mark that has left
  ASSERT_FALSE(first->FTrail.empty());
  ASSERT_FALSE(second->FTrail.empty());
  const struct Case {
    const char* what;
    std::function<void()> edit;
    const char* says;  // "" when the world is sound
  } cases[] = {
      {"a trail mark that has left", [&] { first->FTrail.push_back(goneId(world)); }, ""},
      {"a trail through another ant's mark", [&] { first->FTrail.push_back(second->FTrail[0]); },
       "names an object that is not a mark this ant laid"},
      {"a trail through an ant", [&] { first->FTrail.push_back(second->FId); },
       "names an object that is not a mark this ant laid"},
      {"following an ant", [&] { first->FFollowed = second->FId; },
       "names an object that is not a mark"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto trail = first->FTrail;
    const TObjId followed = first->FFollowed;
    c.edit();
    const std::string text = WorldStateText(world, TSavedMoment::At(clock.Now()), "w.json");
    first->FTrail = trail;
    first->FFollowed = followed;
    TWorld copy;
    if (!*c.says) {
      try {
        ReadWorldState(text, "w.json", copy);
      } catch (const TWorldStateError& e) {
        ADD_FAILURE() << e.what();
      }
      continue;
    }
    try {
      ReadWorldState(text, "w.json", copy);
      ADD_FAILURE() << "read without complaint";
    } catch (const TWorldStateError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(WorldState, ALargerFileThanASavedWorldMayBeIsRefusedUnread) {
  TTempDir dir;
  const std::string path = dir.File("huge.json");
  { std::ofstream(path) << "{"; }
  std::filesystem::resize_file(path, kMaxWorldStateBytes + 1);  // sparse: nothing is written
  TWorld world;
  try {
    LoadWorldState(path, world);
    ADD_FAILURE() << "read without complaint";
  } catch (const TWorldStateError& e) {
    EXPECT_EQ(std::string(e.what()), path + ": is larger than 256 MiB");
  }
}

TEST(WorldState, AWorldMovedAlongTheClockGoesOnAsBeforeAndAReseedGoesItsOwnWay) {
  // Moved by any stretch (through the clock's wrap too), the world goes on exactly as
  // before: the same ants on the same paths, the same records; only its readings differ
  // (an ant released later reseeds from the clock, and so would go another way).
  const std::string saved = smallWorld();
  auto runFrom = [&](uint32_t delta, TRecordLines& records) {
    TWorld world;
    TSavedMoment moment = ReadWorldState(saved, "small.json", world);
    world.ShiftClock(delta);
    TManualClock clock(moment.clock + delta);
    std::ostringstream trace;
    for (int f = 1; f <= 240; ++f) {
      clock.Set(moment.clock + delta + static_cast<uint32_t>(f * 1000 / 60));
      world.RunFrameUndrawn(60);
      if (f == 200) world.EliminateAnts();  // "O" records, stamped by the moved timer
      if (f % 40 == 0) WriteTrace(trace, f, 0, world);
    }
    records = world.Log().FEventLog;
    // The ants' lines: a mark's line holds its expiry, a reading of the clock.
    std::string ants;
    for (const std::string& line : LinesOf(trace.str()))
      if (line.rfind("P ", 0) != 0) ants += line + "\n";
    return ants;
  };
  TRecordLines plain, moved;
  const std::string along = runFrom(0, plain);
  EXPECT_EQ(FirstDifference(runFrom(0xFFFFFF00u, moved), along), "");
  EXPECT_EQ(moved, plain);
  ASSERT_GT(plain.size(), 2u);

  // A reseeded fork: its own draws, each stream the same every time.
  TTempDir dir;
  const std::string file = dir.File("fork.json");
  SaveText(file, saved);
  const TScenario next = ParseScenario(
      R"({"frames": 600, "commands": [{"frame": 10, "do": "release_searching", "count": "5"}]})",
      "next.json", "");
  auto fork = [&](uint64_t stream) {
    TRunOptions o;
    o.fromState = file;
    o.reseed = stream;
    std::ostringstream trace;
    o.trace = &trace;
    o.traceEvery = 100;
    RunScenario(next, o);
    return trace.str();
  };
  const std::string one = fork(1);
  EXPECT_EQ(fork(1), one);
  EXPECT_NE(fork(2), one);
  EXPECT_NE(fork(0), one);
}
