#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <vector>

#include "app/FormMain.h"
#include "platform/Clock.h"
#include "runner/Runner.h"
#include "runner/ScenarioCommands.h"
#include "sim/model/objAnts.h"
#include "support/TempDir.h"

namespace {

/// A shown main window on a manual real clock, kept apart from the simulation's clock.
/// The test plays the display's refreshes: each moves the real clock on by one period
/// and ticks the frame timer, whose meter and frame handler run as in the program.
struct TDrivenWindow {
  /// `reachedHz`: how often the refreshes come in real time (the display's `hz` when
  /// the machine keeps up).
  explicit TDrivenWindow(TManualClock& clock, int hz = 60, int reachedHz = 0)
      : real(clock),
        w(QStringLiteral("/nonexistent/trelvo.ini")),
        hz(hz),
        reachedHz(reachedHz ? reachedHz : hz) {
    w.dxtTimer->SetExternalPacing(true);  // before the event loop can tick it
    w.dxtTimer->SetRefreshRate(hz);
    w.ResizeBox(800, 600);
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
  }
  /// One display refresh, a period after the last.
  void Refresh() {
    ++refreshes;
    real.Set(start + static_cast<uint32_t>(refreshes * 1000 / reachedHz));
    w.dxtTimer->Tick();
  }
  /// Releases `count` searching ants, then lets `refreshes` refreshes pass.
  void ReleaseAndRun(const char* count, int refreshes) {
    w.Panel4->edtNAnts->setText(QString::fromLatin1(count));
    QTest::mouseClick(w.btnSearching, Qt::LeftButton);
    for (int i = 0; i < refreshes; ++i) Refresh();
  }
  std::string Trace() {
    std::ostringstream out;
    WriteTrace(out, 0, GetTickCount(), w.World());
    return out.str();
  }
  TManualClock& real;
  TfrmMain w;
  int hz;
  int reachedHz;
  uint32_t start = real.Now();
  int64_t refreshes = 0;
};

class TimeControl : public ::testing::Test {
 protected:
  TimeControl() = default;
};

}  // namespace

TEST_F(TimeControl, PauseStopsAgesPausesAndTheTimerAndStepMovesOneFrame) {
  TManualClock clock(100000);
  TDrivenWindow d(clock);
  d.ReleaseAndRun("20", 120);
  QTest::keyClick(&d.w, Qt::Key_Space);
  ASSERT_TRUE(d.w.Paused());
  EXPECT_EQ(d.w.btnPause->text(), "Resume");
  EXPECT_TRUE(d.w.btnStep->isEnabled());
  EXPECT_EQ(d.w.World().StatusText(), "paused");
  const std::string before = d.Trace();
  const uint32_t simNow = GetTickCount();
  const uint32_t elapsed = d.w.World().Log().Elapsed();
  for (int i = 0; i < 300; ++i) d.Refresh();  // five seconds of real time
  EXPECT_EQ(GetTickCount(), simNow);
  EXPECT_EQ(d.w.World().Log().Elapsed(), elapsed);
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
    EXPECT_EQ(d.w.World().Log().FEventLog, expected.records);
    std::ostringstream out;
    WriteTrace(out, 240, GetTickCount(), d.w.World());
    windowTrace = out.str();
  }
  EXPECT_EQ(windowTrace, runnerTrace.str());
}

TEST_F(TimeControl, SpeedUpRunsTheTimerThatManyTimesTheWallClockAtTheDisplaysRate) {
  struct Case {
    int speedIndex;  // 2x, 4x, 8x, ...
    int hz;
  };
  for (const Case& c : {Case{1, 60}, Case{3, 60}, Case{2, 75}}) {
    const int k = 1 << c.speedIndex;
    SCOPED_TRACE(std::to_string(k) + "x at " + std::to_string(c.hz) + " Hz");
    TManualClock clock(50000);
    TDrivenWindow d(clock, c.hz);
    d.w.cbxSpeedUp->setCurrentIndex(c.speedIndex);
    ASSERT_EQ(d.w.SpeedUp(), k);
    d.w.Panel4->edtNAnts->setText("50");
    QTest::mouseClick(d.w.btnSearching, Qt::LeftButton);
    for (int i = 0; i < 10 * c.hz; ++i) d.Refresh();  // ten seconds of display
    const double elapsed = d.w.World().Log().Elapsed();
    EXPECT_NEAR(elapsed, k * 10000.0, k * 10000.0 * 0.03);
    EXPECT_EQ(d.w.dxtTimer->FrameRate(), c.hz);  // the fps line: the display's rate
    // Each frame moves the clock by one frame's time at that rate.
    const uint32_t before = GetTickCount();
    d.Refresh();
    EXPECT_NEAR(static_cast<double>(GetTickCount() - before), k * 1000.0 / c.hz, 1.0);
    // So does a step after the speed-up.
    QTest::mouseClick(d.w.btnPause, Qt::LeftButton);
    const uint32_t paused = GetTickCount();
    for (int i = 0; i < c.hz; ++i) d.Refresh();
    EXPECT_EQ(GetTickCount(), paused);
    QTest::mouseClick(d.w.btnStep, Qt::LeftButton);
    EXPECT_NEAR(static_cast<double>(GetTickCount() - paused), 1000.0 / c.hz, 1.0);
  }
}

TEST_F(TimeControl, AMachineThatCannotKeepUpFallsShortOfTheSpeedUpNotOfTheFrameTime) {
  // A 60 Hz display whose refreshes come only 20 times a second: at 4x each refresh still
  // runs four frames of 1/60 s, so the run goes 4 * 20 / 60 = 1.3 times the wall clock,
  // and the window says so.
  TManualClock clock(50000);
  TDrivenWindow d(clock, 60, 20);
  d.w.cbxSpeedUp->setCurrentIndex(2);
  d.w.Panel4->edtNAnts->setText("50");
  QTest::mouseClick(d.w.btnSearching, Qt::LeftButton);
  for (int i = 0; i < 3 * 20; ++i) d.Refresh();  // three seconds of the wall clock
  const uint32_t before = GetTickCount();
  d.Refresh();
  EXPECT_NEAR(static_cast<double>(GetTickCount() - before), 4 * 1000.0 / 60, 1.0);
  EXPECT_EQ(d.w.dxtTimer->FrameRate(), 20);
  EXPECT_NEAR(d.w.ReachedSpeedUp(), 4.0 * 20 / 60, 1e-9);
  EXPECT_EQ(d.w.World().StatusText(), "speed-up: 4x asked, 1.3x reached");
}

TEST_F(TimeControl, AfterAReleaseTheKeyboardPausesAndStepsWithoutTouchingTheCount) {
  TManualClock clock(100000);
  TDrivenWindow d(clock);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d.w));
  auto typeKey = [](int key) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(key)); };
  QTest::mouseClick(d.w.Panel4->edtNAnts, Qt::LeftButton);
  QTest::keyClicks(QApplication::focusWidget(), "30");
  QTest::mouseClick(d.w.btnDumb, Qt::LeftButton);
  EXPECT_EQ(d.w.World().AntsIn(), 30);
  typeKey(Qt::Key_Space);
  ASSERT_TRUE(d.w.Paused());
  const uint32_t paused = GetTickCount();
  typeKey(Qt::Key_Period);
  EXPECT_EQ(GetTickCount(), paused + 1000 / 60);
  // Back in the count field, the function keys still pause and step; the text stays.
  QTest::mouseClick(d.w.Panel4->edtNAnts, Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), d.w.Panel4->edtNAnts);
  typeKey(Qt::Key_F10);
  EXPECT_EQ(GetTickCount(), paused + 2000 / 60);
  typeKey(Qt::Key_F8);
  EXPECT_FALSE(d.w.Paused());
  EXPECT_EQ(d.w.Panel4->edtNAnts->text(), "30");
  QTest::mouseClick(d.w.btnDumb, Qt::LeftButton);
  EXPECT_EQ(d.w.World().AntsIn(), 60);
  // Clicking the box hands it the keyboard too.
  QTest::mouseClick(d.w.Panel4->edtNAnts, Qt::LeftButton);
  QTest::mouseClick(d.w.dxdAnts, Qt::LeftButton, {}, QPoint(5, 5));
  typeKey(Qt::Key_Space);
  EXPECT_TRUE(d.w.Paused());
  EXPECT_EQ(d.w.Panel4->edtNAnts->text(), "30");
}

TEST_F(TimeControl, TheDisabledStepCaptionStandsOutFromTheToolBar) {
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_FALSE(w.btnStep->isEnabled());
  // Relative luminance as contrast measures take it: the caption's darkest strokes must
  // reach at least 3:1 against the bar's colour, and still be lighter than black.
  auto luminance = [](QRgb c) {
    auto lin = [](int v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
  };
  const QImage caption = w.btnStep->grab().toImage();
  const double bar = luminance(caption.pixel(1, 1));
  double darkest = 1;
  for (int y = 0; y < caption.height(); ++y)
    for (int x = 0; x < caption.width(); ++x)
      darkest = std::min(darkest, luminance(caption.pixel(x, y)));
  EXPECT_GE((bar + 0.05) / (darkest + 0.05), 3.0);
  EXPECT_GT(darkest, luminance(qRgb(0, 0, 0)) + 0.05);
}

TEST_F(TimeControl, APausedBoxIsRedrawnOnlyWhenSomethingChangesIt) {
  TManualClock clock(100000);
  TDrivenWindow d(clock);
  d.ReleaseAndRun("50", 30);
  QTest::keyClick(&d.w, Qt::Key_Space);
  d.Refresh();  // shows "paused"
  const uint64_t paused = d.w.dxdAnts->FlipCount();
  for (int i = 0; i < 120; ++i) d.Refresh();
  EXPECT_EQ(d.w.dxdAnts->FlipCount(), paused);

  struct Change {
    const char* what;
    std::function<void()> act;
  };
  const QPoint in(static_cast<int>(d.w.World().Context().InPoint.X),
                  static_cast<int>(d.w.World().Context().InPoint.Y));
  for (const Change& c : std::vector<Change>{
           {"drag IN",
            [&] {
              QTest::mousePress(d.w.dxdAnts, Qt::LeftButton, {}, in);
              QTest::mouseRelease(d.w.dxdAnts, Qt::LeftButton, {}, in + QPoint(40, 30));
            }},
           {"indicators", [&] { QTest::mouseClick(d.w.Panel4->chkIndicator, Qt::LeftButton); }},
           {"eliminate ants", [&] { QTest::mouseClick(d.w.qvHyperLabel4, Qt::LeftButton); }},
           {"resize",
            [&] {
              d.w.resize(d.w.width() + 40, d.w.height());
              QTest::qWait(20);
            }},
       }) {
    SCOPED_TRACE(c.what);
    const uint64_t before = d.w.dxdAnts->FlipCount();
    c.act();
    d.Refresh();
    EXPECT_EQ(d.w.dxdAnts->FlipCount(), before + 1);
    for (int i = 0; i < 30; ++i) d.Refresh();
    EXPECT_EQ(d.w.dxdAnts->FlipCount(), before + 1);
  }
  EXPECT_EQ(d.w.World().Objects().Count(), 0u);  // the eliminated ants left at that redraw
  EXPECT_FALSE(d.w.World().Context().ShowIndicators);
  const uint64_t before = d.w.dxdAnts->FlipCount();
  QTest::mouseClick(d.w.btnStep, Qt::LeftButton);
  EXPECT_EQ(d.w.dxdAnts->FlipCount(), before + 1);
}

TEST_F(TimeControl, FastestRunsAsManyFramesAsFitAndPausesAtTheTimeAskedExactToTheFrame) {
  const uint32_t start = 9000;
  TManualClock clock(start);
  std::string windowTrace;
  TRecordLines windowRecords;
  int64_t frames = 0;
  {
    TDrivenWindow d(clock);
    d.w.cbxSpeedUp->setCurrentIndex(d.w.cbxSpeedUp->count() - 1);
    ASSERT_TRUE(d.w.Fastest());
    d.w.PauseAt(3.0);
    EXPECT_NE(d.w.World().StatusText().find("pauses at 3.00 s"), std::string::npos);
    d.w.Panel4->edtNAnts->setText("40");
    QTest::mouseClick(d.w.btnSearching, Qt::LeftButton);
    for (int i = 0; i < 2000 && !d.w.Paused(); ++i) d.Refresh();
    ASSERT_TRUE(d.w.Paused());
    // The first frame at which the timer reads 3 s or more, and not one frame later.
    const uint32_t elapsed = d.w.World().Log().Elapsed();
    EXPECT_GE(elapsed, 3000u);
    EXPECT_LT(elapsed, 3000u + 17);
    EXPECT_GT(d.w.ReachedSpeedUp(), 1.0);
    // Which frame that was: the clock moves floor(k x 1000 / 60) after k frames.
    while (start + static_cast<uint32_t>(frames * 1000 / 60) < GetTickCount()) ++frames;
    ASSERT_EQ(start + static_cast<uint32_t>(frames * 1000 / 60), GetTickCount());
    windowRecords = d.w.World().Log().FEventLog;
    windowTrace = d.Trace();
  }
  // The same frames in the runner: the same world.
  TScenario s = ParseScenario(R"({"width": 800, "height": 600,
      "commands": [{"frame": 0, "do": "release_searching", "count": "40"}]})",
                              "s", ".");
  s.clock = start;
  s.frames = frames;
  std::ostringstream runnerTrace;
  TRunOptions options;
  options.trace = &runnerTrace;
  options.traceEvery = frames;
  const TRunResult expected = RunScenario(s, options);
  EXPECT_EQ(windowRecords, expected.records);
  const std::string runner = runnerTrace.str();
  EXPECT_EQ(windowTrace.substr(windowTrace.find(' ', 2)), runner.substr(runner.find(' ', 2)));
}

TEST_F(TimeControl, ARepeatableSessionSavedAsAScenarioGivesTheRunnerTheWindowsRecords) {
  TManualClock clock(1000);
  TTempDir dir;
  const std::string path = dir.File("session.json");
  TRecordLines records;
  std::string trace;
  {
    TDrivenWindow d(clock);
    d.w.StartRepeatable(123457);
    ASSERT_TRUE(d.w.Recording());
    EXPECT_TRUE(d.w.actRepeatable->isChecked());
    d.ReleaseAndRun("12", 90);
    // A drag of OUT, with the mouse: only where it ends counts.
    const TDoublePoint out = d.w.World().Context().OutPoint;
    QTest::mousePress(d.w.dxdAnts, Qt::LeftButton, {},
                      QPoint(static_cast<int>(out.X), static_cast<int>(out.Y)));
    d.Refresh();
    QTest::mouseRelease(d.w.dxdAnts, Qt::LeftButton, {}, QPoint(300, 200));
    EXPECT_EQ(d.w.World().Context().OutPoint.X, 300);
    for (int i = 0; i < 30; ++i) d.Refresh();
    // A parameter change, which the next release copies, then the slider and a link.
    d.w.Panel4->updSensorialRadius->Apply(80);
    d.w.Panel4->edtNAnts->setText(QStringLiteral("8"));
    QTest::mouseClick(d.w.btnDumb, Qt::LeftButton);
    for (int i = 0; i < 40; ++i) d.Refresh();
    d.w.Panel4->barSpeed->setValue(120);
    QTest::mouseClick(d.w.qvHyperLabel3, Qt::LeftButton);  // "Eliminate Pheromones"
    for (int i = 0; i < 60; ++i) d.Refresh();
    d.w.SaveAsScenario(QString::fromStdString(path));
    records = d.w.World().Log().FEventLog;
    trace = d.Trace();
  }
  const TScenario s = LoadScenario(path);
  EXPECT_EQ(s.clock, 123457u);
  std::ostringstream runnerTrace;
  TRunOptions options;
  options.trace = &runnerTrace;
  options.traceEvery = s.frames;
  const TRunResult r = RunScenario(s, options);
  EXPECT_EQ(r.records, records);
  const std::string runner = runnerTrace.str();
  EXPECT_EQ(trace.substr(trace.find(' ', 2)), runner.substr(runner.find(' ', 2)));
  // The radius the second release copied came through the session.
  size_t radius80 = 0;
  for (const TScenarioCommand& c : s.commands)
    for (const auto& [info, value] : c.parameters)
      radius80 += std::string(info->key) == "sensorial_radius" && value == 80;
  EXPECT_EQ(radius80, 1u);
}
