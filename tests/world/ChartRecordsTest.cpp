#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "eventlog/ChartModel.h"
#include "support/SimFixture.h"

namespace {

class ChartRecords : public SimTest {
 public:
  using SimTest::world;  // the cases below play on it
  /// The ant released as ant_`n` leaves through OUT, as reaching it does.
  void LeaveThroughOut(int n) {
    for (size_t i = 0; i < world.Objects().Count(); ++i) {
      if (world.Objects()[i]->FName == "ant_" + std::to_string(n))
        ctx().ArrivedAnts.push_back(world.Objects()[i]->FId);
    }
    world.PurgeArrived();
  }
  void Release(const char* count) { world.ReleaseFromText(count, asRegular, BuiltInAntParams()); }
  TChartModel Model() const {
    return TChartModel::FromRecords(world.Log(), world.Log().ExperimentMs());
  }
};

struct Expected {
  int32_t released, leftThroughOut, removed, inside;
  // Ants that never left count as later than those that did: with 4 released and exits at 1000 and
  // 2000 ms, the median is the second, 2000. If fewer than half left, there is none.
  std::optional<double> medianMs;  // counting the ants still inside or removed
  double leftMeanMs;               // of those that left through OUT
  double lastSeconds;              // where the lines' last step lies
};

}  // namespace

TEST_F(ChartRecords, TimeRunsForwardAndEachAntIsLeftRemovedOrInside) {
  struct Case {
    const char* name;
    uint32_t start;
    std::function<void(ChartRecords&, TManualClock&)> play;
    Expected want;
  };
  const Case cases[] = {
      {"reset timer",
       1000,
       [](ChartRecords& t, TManualClock& c) {
         t.Release("2");
         c.Advance(1000);
         t.LeaveThroughOut(1);
         c.Advance(1000);
         t.world.ResetTimer();  // the lines' timestamps start again from 0
         c.Advance(1000);
         t.LeaveThroughOut(2);
       },
       {2, 2, 0, 0, 1000.0, 2000.0, 3.0}},
      {"clear all",
       1000,
       [](ChartRecords& t, TManualClock& c) {
         t.Release("4");
         c.Advance(5000);
         t.world.ClearAll();
       },
       {4, 0, 4, 0, std::nullopt, 0.0, 5.0}},
      {"eliminate ants",
       1000,
       [](ChartRecords& t, TManualClock& c) {
         t.Release("3");
         t.world.StepWorld(60);  // the ants lay marks, which go with them
         c.Advance(1000);
         t.LeaveThroughOut(2);
         c.Advance(1000);
         t.world.EliminateAnts();
         t.world.PurgeArrived();
       },
       {3, 1, 2, 0, std::nullopt, 1000.0, 2.0}},
      {"clock wrap",
       0xFFFFFFFFu - 999,
       [](ChartRecords& t, TManualClock& c) {
         t.Release("1");
         c.Advance(3000);  // through 0
         t.LeaveThroughOut(1);
       },
       {1, 1, 0, 0, 3000.0, 3000.0, 3.0}},
      {"still inside",
       1000,
       [](ChartRecords& t, TManualClock& c) {
         t.Release("4");
         c.Advance(1000);
         t.LeaveThroughOut(1);
         c.Advance(1000);
         t.LeaveThroughOut(2);
         c.Advance(8000);  // two still inside after ten seconds
       },
       {4, 2, 0, 2, 2000.0, 1500.0, 2.0}},
      {"a stay censored before a later exit is no longer at risk then",
       1000,
       [](ChartRecords& t, TManualClock& c) {
         t.Release("2");
         c.Advance(3000);
         t.LeaveThroughOut(1);  // 3 s: one of the two at risk
         c.Advance(6000);
         t.Release("2");  // in for 2 s at the end: censored at 2 s
         c.Advance(1000);
         t.LeaveThroughOut(2);  // 10 s
         c.Advance(1000);
       },
       // At 3 s two of the four are at risk and one leaves: half. Counting the two
       // censored at 2 s as at risk would put the median at 10 s.
       {4, 2, 0, 2, 3000.0, 6500.0, 10.0}},
      {"exactly half out, where a product of floats stays above a half",
       1000,
       [](ChartRecords& t, TManualClock& c) {
         t.Release("24");
         for (int k = 1; k <= 12; ++k) {
           c.Advance(1000);
           t.LeaveThroughOut(k);
         }
         c.Advance(1000);
       },
       {24, 12, 0, 12, 12000.0, 6500.0, 12.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.Objects().Clear();
    ctx() = TSimContext{};  // serials from 1 again
    world.StopTimer();
    clock.Set(c.start);
    c.play(*this, clock);
    const TChartModel m = Model();
    EXPECT_EQ(m.released, c.want.released);
    EXPECT_EQ(m.leftThroughOut, c.want.leftThroughOut);
    EXPECT_EQ(m.removedByCommand, c.want.removed);
    EXPECT_EQ(m.stillInside, c.want.inside);
    EXPECT_EQ(m.medianMs, c.want.medianMs);
    EXPECT_EQ(m.leftMeanMs, c.want.leftMeanMs);
    ASSERT_FALSE(m.inBox.empty());
    EXPECT_EQ(m.inBox.back().seconds, c.want.lastSeconds);
    for (size_t i = 1; i < m.inBox.size(); ++i)
      EXPECT_LE(m.inBox[i - 1].seconds, m.inBox[i].seconds) << "step " << i;
    EXPECT_EQ(m.inBox.back().value, c.want.inside);
    EXPECT_EQ(m.leftOut.empty() ? 0 : m.leftOut.back().value, c.want.leftThroughOut);
    EXPECT_EQ(m.removed.empty() ? 0 : m.removed.back().value, c.want.removed);
  }
}

// maxTicks bounds the intervals, not the marks: 37 with 8 gives step 5 up to 40, which is 8
// intervals. A top of 0 still yields an axis up to 1.
TEST(NiceAxis, TicksFallOnRoundNumbers) {
  struct Case {
    double top;
    int maxTicks;
    bool integral;
    double max, step;
    int decimals;
  } cases[] = {{37, 8, false, 40, 5, 0},        {128.9, 8, false, 140, 20, 0},
               {1, 8, false, 1, 0.2, 1},        {3, 6, true, 3, 1, 0},
               {0, 6, true, 1, 1, 0},           {1000, 5, true, 1000, 200, 0},
               {0.072, 8, false, 0.08, 0.01, 2}};
  for (const Case& c : cases) {
    const TNiceAxis a = NiceAxis(c.top, c.maxTicks, c.integral);
    EXPECT_DOUBLE_EQ(a.max, c.max) << c.top;
    EXPECT_DOUBLE_EQ(a.step, c.step) << c.top;
    EXPECT_EQ(a.decimals, c.decimals) << c.top;
  }
}

TEST_F(ChartRecords, AnAntJustGoneDoesNotEndTheOthersBeforeIt) {
  // The window asks with the time rounded down to a tenth of a second, which may come
  // before the last record: the ants still inside were seen at least until then.
  clock.Set(1000);
  Release("4");
  clock.Advance(1050);
  LeaveThroughOut(1);
  const TChartModel m = TChartModel::FromRecords(world.Log(), 1000);
  EXPECT_EQ(m.leftThroughOut, 1);
  EXPECT_EQ(m.medianMs, std::nullopt);  // one of four has left
  EXPECT_EQ(m.longestSeenMs, 1050.0);
}
