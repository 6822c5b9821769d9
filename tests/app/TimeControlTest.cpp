#include <gtest/gtest.h>

#include <QTest>
#include <sstream>

#include "app/FormMain.h"
#include "platform/Clock.h"
#include "runner/Runner.h"
#include "sim/objAnts.h"

namespace {

/// A shown main window on a manual "real" clock, whose frames the test runs itself.
struct TDrivenWindow {
  explicit TDrivenWindow(TManualClock& clock)
      : real(clock), w(QStringLiteral("/nonexistent/trelvo.ini")) {
    w.resize(226 + 800, 33 + 600 + 75);
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.dxtTimer->SetEnabled(false);
    w.dxtTimer->SetFixedFrameRate(60);
  }
  /// One display refresh a sixtieth of a second after the last.
  void Refresh() {
    ++refreshes;
    real.Set(start + static_cast<uint32_t>(refreshes * 1000 / 60));
    w.dxtTimerTimer(1);
  }
  std::string Trace() {
    std::ostringstream out;
    WriteTrace(out, 0, GetTickCount(), w.World());
    return out.str();
  }
  TManualClock& real;
  TfrmMain w;
  uint32_t start = real.Now();
  int64_t refreshes = 0;
};

class TimeControl : public ::testing::Test {
 protected:
  TimeControl() { ResetSimulationGlobals(); }
  ~TimeControl() override { ResetSimulationGlobals(); }
};

}  // namespace

TEST_F(TimeControl, PauseStopsAgesPausesAndTheTimerAndStepMovesOneFrame) {
  TManualClock clock(100000);
  TDrivenWindow d(clock);
  d.w.Panel4->edtNAnts->setText("20");
  QTest::mouseClick(d.w.btnSearching, Qt::LeftButton);
  for (int i = 0; i < 120; ++i) d.Refresh();
  QTest::keyClick(&d.w, Qt::Key_Space);
  ASSERT_TRUE(d.w.Paused());
  EXPECT_EQ(d.w.btnPause->text(), "Resume");
  EXPECT_TRUE(d.w.btnStep->isEnabled());
  EXPECT_EQ(d.w.World().FStatusText, "paused");
  const std::string before = d.Trace();
  const uint32_t simNow = GetTickCount();
  const uint32_t elapsed = d.w.World().FLog.Elapsed();
  for (int i = 0; i < 300; ++i) d.Refresh();  // five seconds of real time
  EXPECT_EQ(GetTickCount(), simNow);
  EXPECT_EQ(d.w.World().FLog.Elapsed(), elapsed);
  EXPECT_EQ(d.Trace(), before);  // nothing moved, aged or counted down
  QTest::keyClick(&d.w, Qt::Key_Period);
  EXPECT_EQ(GetTickCount(), simNow + 16);
  EXPECT_NE(d.Trace(), before);
  d.w.btnStepClick();
  EXPECT_EQ(GetTickCount(), simNow + 33);  // whole frames: floor(2 x 1000 / 60)
  QTest::mouseClick(d.w.btnPause, Qt::LeftButton);
  EXPECT_FALSE(d.w.Paused());
  d.Refresh();
  EXPECT_EQ(GetTickCount(), simNow + 33 + 16);  // follows the real clock again from there
}

TEST_F(TimeControl, FourTimesForOneSecondGivesWhatTheRunnerGivesInFourSeconds) {
  const uint32_t start = 7000;
  TScenario s = ParseScenario(R"({"width": 800, "height": 600, "frames": 240,
      "commands": [{"frame": 0, "do": "release_searching", "count": "30"},
                   {"frame": 0, "do": "release_regular", "count": "30"}]})",
                              "s", ".");
  s.clock = start;
  std::ostringstream runnerTrace;
  TRunOptions options;
  options.trace = &runnerTrace;
  options.traceEvery = 240;
  const TRunResult expected = RunScenario(s, options);

  TManualClock clock(start);
  std::string windowTrace;
  {
    TDrivenWindow d(clock);
    d.w.cbxSpeedUp->setCurrentIndex(2);  // 4x
    ASSERT_EQ(d.w.SpeedUp(), 4);
    d.w.Panel4->edtNAnts->setText("30");
    QTest::mouseClick(d.w.btnSearching, Qt::LeftButton);
    QTest::mouseClick(d.w.btnDumb, Qt::LeftButton);
    for (int i = 0; i < 60; ++i) d.Refresh();  // one second of display
    EXPECT_EQ(d.w.World().FLog.FEventLog, expected.records);
    std::ostringstream out;
    WriteTrace(out, 240, GetTickCount(), d.w.World());
    windowTrace = out.str();
  }
  EXPECT_EQ(windowTrace, runnerTrace.str());
}
