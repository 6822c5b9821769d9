#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <thread>

#include "support/SimFixture.h"

namespace {

/// FNV-1a over the exact bits of everything a run produces.
struct Hasher {
  uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void add(const T& v) {
    bytes(&v, sizeof v);
  }
  void add(std::string_view s) { bytes(s.data(), s.size()); }
  void add(const std::string& s) { add(std::string_view(s)); }
};

/// A fixed scenario on the manual clock: 60 searching and 40 regular ants on an
/// 800 x 600 box, a few thousand frames at 60 Hz, with the commands a user would use.
/// Played a frame at a time, so that several can take turns; each sets the clock of
/// its thread to its own time before its frame.
class TScenarioRun {
 public:
  explicit TScenarioRun(TManualClock& clock, uint32_t start = 123456, bool literal = false,
                        const char* searching = "60")
      : start_(start) {
    clock.Set(start_);
    world_.SetLiteral(literal);
    world_.SetAreaSize(800, 600);
    world_.PlaceMarkers();
    world_.SetShowIndicators(true);
    params_.FPherDuration = 60;
    world_.ReleaseFromText(searching, asSearching, params_);
  }
  static constexpr int kFrames = 3000;

  void Frame(TManualClock& clock) {
    ++frame_;
    clock.Set(start_ + static_cast<uint32_t>(frame_ * 1000 / 60));
    if (frame_ == 600) world_.ReleaseFromText("40", asRegular, params_);
    if (frame_ == 1500) world_.SetSpeed(80);
    world_.RunFrame(surface_, 60);
    for (size_t i = 0; i < world_.Objects().Count(); ++i) {
      const TSimObject* o = world_.Objects()[i];
      h_.add(o->FX);
      h_.add(o->FY);
      if (o->IsPheromone()) {
        h_.add(static_cast<const TPheromone*>(o)->FExpires);
      } else {
        const auto* a = static_cast<const TAnt*>(o);
        h_.add(a->FDirection);
        h_.add(a->FState);
        h_.add(a->FPaused);
        h_.add(a->FTrail.size());
      }
    }
  }
  uint64_t Hash() {
    Hasher h = h_;
    for (const auto& line : world_.Log().FEventLog) h.add(line);
    h.add(world_.AntsOut());
    return h.h;
  }

 private:
  uint32_t start_;
  TWorld world_;
  TNullSurface surface_{800, 600};
  TAntParams params_ = BuiltInAntParams();
  Hasher h_;
  int frame_ = 0;
};

uint64_t RunScenario(uint32_t start = 123456, bool literal = false, const char* searching = "60") {
  TManualClock clock(start);
  TScenarioRun run(clock, start, literal, searching);
  for (int frame = 1; frame <= TScenarioRun::kFrames; ++frame) run.Frame(clock);
  return run.Hash();
}

}  // namespace

TEST(Determinism, TheSameScenarioGivesTheSameRun) {
  EXPECT_EQ(RunScenario(), RunScenario());
}

// Any change to the simulation's arithmetic or order changes this value. When a change
// is meant to alter the simulation, update it in the same commit and say why.
TEST(Determinism, TheScenarioMatchesItsStoredHash) {
  EXPECT_EQ(RunScenario(), 0x4f0d54a573c851daull);
}

// Worlds share nothing: two of them, fast and literal, with different clocks and
// crowds, give the runs they give alone, whether they take turns frame by frame in one
// thread or run at once in two.
TEST(Determinism, TwoWorldsSideBySideRunAsEachAlone) {
  struct TSetup {
    uint32_t start;
    bool literal;
    const char* searching;
  };
  const TSetup a{123456, false, "60"}, b{987654321, true, "35"};
  const uint64_t aloneA = RunScenario(a.start, a.literal, a.searching);
  const uint64_t aloneB = RunScenario(b.start, b.literal, b.searching);
  ASSERT_NE(aloneA, aloneB);
  {
    TManualClock clock;
    TScenarioRun runA(clock, a.start, a.literal, a.searching);
    TScenarioRun runB(clock, b.start, b.literal, b.searching);
    for (int frame = 1; frame <= TScenarioRun::kFrames; ++frame) {
      runA.Frame(clock);
      runB.Frame(clock);
    }
    EXPECT_EQ(runA.Hash(), aloneA) << "in turns";
    EXPECT_EQ(runB.Hash(), aloneB) << "in turns";
  }
  uint64_t threadA = 0, threadB = 0;
  std::thread ta([&] { threadA = RunScenario(a.start, a.literal, a.searching); });
  std::thread tb([&] { threadB = RunScenario(b.start, b.literal, b.searching); });
  ta.join();
  tb.join();
  EXPECT_EQ(threadA, aloneA) << "in two threads";
  EXPECT_EQ(threadB, aloneB) << "in two threads";
}
