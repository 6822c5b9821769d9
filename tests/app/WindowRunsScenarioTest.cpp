#include <gtest/gtest.h>

#include <QTest>
#include <fstream>
#include <sstream>

#include "app/FormMain.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Numbers.h"
#include "runner/Runner.h"
#include "runner/WorldState.h"
#include "sim/model/objAnts.h"
#include "support/TempDir.h"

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

// A world saved in the window halfway through a scenario goes on in trelvo-run to the
// runner's own end, and a world the runner saved plays on in the window to the same end.
TEST(WindowRunsScenario, SavedWorldsGoOnAcrossTheWindowAndTheRunner) {
  const std::string path = std::string(TRELVO_GOLDEN_DIR) + "/scenario.json";
  const TScenario s = LoadScenario(path);
  std::ostringstream runnerEnd;
  TRunResult expected;
  {
    TRunOptions options;
    options.trace = &runnerEnd;
    options.traceEvery = s.frames;
    expected = RunScenario(s, options);
  }
  TTempDir dir;
  const QString fromWindow = QString::fromStdString(dir.File("window.json"));
  TManualClock real(5);
  {
    TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
    w.dxtTimer->SetExternalPacing(true);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.OpenScenario(QString::fromStdString(path));
    uint32_t now = real.Now();
    while (w.Player()->Frame() < 950) {
      now += 16;
      real.Set(now);
      w.dxtTimer->Tick();
    }
    w.SaveWorld(fromWindow);
  }
  {
    std::ostringstream trace;
    TRunOptions options;
    options.trace = &trace;
    options.traceEvery = s.frames;
    options.fromState = fromWindow.toStdString();
    options.continueSaved = true;
    const TRunResult r = RunScenario(TScenario{}, options);
    EXPECT_EQ(r.records, expected.records);
    EXPECT_EQ(trace.str(), runnerEnd.str());
  }

  const std::string fromRunner = dir.File("runner.json");
  {
    std::string saved;
    TRunOptions options;
    options.savedState = &saved;
    options.saveAt = 1500;
    RunScenario(s, options);
    TFileOutput out(fromRunner);
    out.Write(saved);
    out.Commit();
  }
  {
    TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
    w.dxtTimer->SetExternalPacing(true);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.OpenWorld(QString::fromStdString(fromRunner));
    ASSERT_NE(w.Player(), nullptr);
    EXPECT_EQ(w.Player()->Frame(), 1500);
    EXPECT_EQ(w.lblAntsIn->text().toInt(), w.World().AntsIn());
    EXPECT_EQ(w.dxdAnts->width(), w.World().AreaWidth());
    uint32_t now = real.Now();
    while (!w.Player()->Finished()) {
      now += 16;
      real.Set(now);
      w.dxtTimer->Tick();
    }
    EXPECT_EQ(w.World().Log().FEventLog, expected.records);
    std::ostringstream windowEnd;
    WriteTrace(windowEnd, s.frames, GetTickCount(), w.World());
    EXPECT_EQ(windowEnd.str(), runnerEnd.str());
  }
}

// Released in the window, saved, opened in another window: the same ants on the same
// trails, the same records, timer and counters, the panel as it was; a damaged file is
// refused and leaves the box alone.
TEST(WindowRunsScenario, AWorldSavedInTheWindowOpensAsItWas) {
  TTempDir dir;
  const QString file = QString::fromStdString(dir.File("box.json"));
  TManualClock real(1000);
  std::string saved;
  QString antsIn;
  {
    TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
    w.dxtTimer->SetExternalPacing(true);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.Panel4->updSensorialRadius->Apply(70);
    release(w, w.btnSearching, "12");
    for (uint32_t now = 1000; now < 9000; now += 16) {
      real.Set(now);
      w.dxtTimer->Tick();
    }
    ASSERT_GT(w.World().PheromoneCount(), 0);
    w.SaveWorld(file);
    saved = WorldStateText(w.World(), TSavedMoment::At(GetTickCount()), "box");
    antsIn = w.lblAntsIn->text();
  }
  real.Set(50000);  // much later: the saved world's clock takes over
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  std::ofstream(dir.File("damaged.json")) << saved.substr(0, saved.size() / 3);
  EXPECT_THROW(w.OpenWorld(QString::fromStdString(dir.File("damaged.json"))), TWorldStateError);
  EXPECT_EQ(w.World().Objects().Count(), 0u);
  w.OpenWorld(file);
  EXPECT_EQ(WorldStateText(w.World(), TSavedMoment::At(GetTickCount()), "box"), saved);
  EXPECT_EQ(w.lblAntsIn->text(), antsIn);
  EXPECT_EQ(w.Panel4->updSensorialRadius->Read(), 70);
  EXPECT_TRUE(w.World().Log().FTimerRunning);
  EXPECT_NE(w.StatusBar1->currentMessage().indexOf(QStringLiteral("Opened the world")), -1);
}
