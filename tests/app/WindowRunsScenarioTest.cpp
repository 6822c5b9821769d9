#include <gtest/gtest.h>

#include <QTest>
#include <sstream>

#include "app/FormMain.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "runner/Runner.h"
#include "sim/model/objAnts.h"

namespace {

/// Drags a marker as a user would: press on its centre, release at the target.
void drag(TfrmMain& w, const TDoublePoint& marker, QPoint to) {
  const QPoint from(TruncToInt32(marker.X), TruncToInt32(marker.Y));
  QTest::mousePress(w.dxdAnts, Qt::LeftButton, {}, from);
  QTest::mouseRelease(w.dxdAnts, Qt::LeftButton, {}, to);
}

void click(QWidget* control) {
  QTest::mouseClick(control, Qt::LeftButton);
}

void release(TfrmMain& w, QToolButton* button, const char* count) {
  w.Panel4->edtNAnts->setText(QString::fromLatin1(count));
  click(button);
}

}  // namespace

// The golden scenario, played on the main window with the mouse and the keyboard, gives
// the runner's records and traces: the window and the runner share one driver.
TEST(WindowRunsScenario, TheWindowGivesTheRunnersRecords) {
  const TScenario s = LoadScenario(std::string(TRELVO_GOLDEN_DIR) + "/scenario.json");
  std::ostringstream runnerTrace;
  TRunOptions options;
  options.trace = &runnerTrace;
  options.traceEvery = 600;
  const TRunResult expected = RunScenario(s, options);

  TManualClock clock(s.clock);
  std::ostringstream windowTrace;
  {
    TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
    w.ResizeBox(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.dxdAnts->width(), 1000);
    ASSERT_EQ(w.dxdAnts->height(), 700);
    w.dxtTimer->SetEnabled(false);  // frames come from the loop below
    w.dxtTimer->SetFixedFrameRate(60);
    w.Panel4->barSpeed->setValue(70);
    w.Panel4->updPherDuration->Apply(40);
    w.Panel4->updSearchingRadius->Apply(80);
    drag(w, w.World().Context().OutPoint, QPoint(700, 450));

    for (int64_t k = 0; k <= s.frames; ++k) {
      switch (k) {
        case 0:
          release(w, w.btnSearching, "40");
          break;
        case 300:
          release(w, w.btnDumb, "60");
          break;
        case 600:
          w.Panel4->barSpeed->setValue(90);
          break;
        case 700:
          drag(w, w.World().Context().OutPoint, QPoint(650, 500));
          break;
        case 900:
          w.ResizeBox(1100, 750);
          QTest::qWait(1);
          ASSERT_EQ(w.dxdAnts->width(), 1100);
          break;
        case 1000:
          click(w.qvHyperLabel2);
          break;
        case 1100:
          click(w.qvHyperLabel3);
          break;
        case 1200:
          release(w, w.btnSearching, "$20");
          break;
        case 1500:
          click(w.qvHyperLabel6);
          break;
        case 1600:
          drag(w, w.World().Context().InPoint, QPoint(300, 300));
          break;
        case 1900:
          click(w.qvHyperLabel4);
          break;
        case 1950:
          release(w, w.btnDumb, "abc");
          break;
        case 2000:
          release(w, w.btnSearching, " 30");
          break;
        case 2200:
          click(w.qvHyperLabel7);
          break;
        case 2390:
          click(w.qvHyperLabel5);
          break;
        default:
          break;
      }
      if (k == s.frames) break;
      clock.Set(s.clock + static_cast<uint32_t>((k + 1) * 1000 / 60));
      w.dxtTimerTimer(1);
      if ((k + 1) % 600 == 0) WriteTrace(windowTrace, k + 1, clock.Now(), w.World());
    }
    EXPECT_EQ(w.World().Log().FEventLog, expected.records);
  }
  EXPECT_EQ(windowTrace.str(), runnerTrace.str());
}

// "Open Scenario..." plays the very run trelvo-run computes, whatever speed-up, pauses and
// steps the user mixes in on the way.
TEST(WindowRunsScenario, AnOpenedScenarioGivesTheRunnersRecordsAndWorld) {
  const std::string path = std::string(TRELVO_GOLDEN_DIR) + "/scenario.json";
  const TScenario s = LoadScenario(path, {"speed=60"});
  const TRunResult expected = RunScenario(s);
  std::ostringstream runnerEnd;
  {
    TRunOptions options;
    options.trace = &runnerEnd;
    options.traceEvery = s.frames;
    RunScenario(s, options);
  }

  TManualClock real(5);
  std::ostringstream windowEnd;
  {
    TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
    w.dxtTimer->SetExternalPacing(true);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.OpenScenario(QString::fromStdString(path), {"speed=60"});
    ASSERT_NE(w.Player(), nullptr);
    EXPECT_EQ(w.dxdAnts->width(), s.width);
    uint32_t now = real.Now();
    auto refresh = [&] {
      now += 16;
      real.Set(now);
      w.dxtTimer->Tick();
    };
    for (int i = 0; i < 200; ++i) refresh();
    w.cbxSpeedUp->setCurrentIndex(2);  // 4x
    for (int i = 0; i < 100; ++i) refresh();
    QTest::keyClick(&w, Qt::Key_F8);  // pause, step a few, resume
    for (int i = 0; i < 10; ++i) QTest::keyClick(&w, Qt::Key_F10);
    QTest::keyClick(&w, Qt::Key_F8);
    while (!w.Player()->Finished()) refresh();
    EXPECT_EQ(w.Player()->Frame(), s.frames);
    EXPECT_EQ(w.World().Log().FEventLog, expected.records);
    WriteTrace(windowEnd, s.frames, GetTickCount(), w.World());
    EXPECT_NE(w.World().StatusText().find("finished"), std::string::npos);
    // At 4x the last frame may have run unseen: the next refresh shows it, then no more.
    const uint64_t flips = w.dxdAnts->FlipCount();
    refresh();
    refresh();
    EXPECT_EQ(w.dxdAnts->FlipCount(), flips + 1);
    // "Clear all" ends the scenario: the box fills the window again.
    QTest::mouseClick(w.qvHyperLabel5, Qt::LeftButton);
    EXPECT_EQ(w.Player(), nullptr);
    QTest::qWait(50);
    EXPECT_EQ(w.World().AreaWidth(), w.dxdAnts->width());
    EXPECT_EQ(w.World().StatusText(), "speed-up: 4x");
  }
  EXPECT_EQ(windowEnd.str(), runnerEnd.str());
}
