// Every command from the keyboard: Tab and Space to the controls, each shortcut, and each
// menu entry as the same command as its button and link.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>

#include "app/FormMain.h"
#include "eventlog/FormChart.h"
#include "platform/DrawSurface.h"
#include "sim/model/objAnts.h"
#include "support/SimFixture.h"

namespace {

/// Closes the modal window that opens next, and tells what it was.
void closeNextModal(QString* title) {
  // Queued before the window opens because that call blocks. The title is written through the
  // pointer, so the caller's string must live until the window has closed.
  QTimer::singleShot(50, [title] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      *title = w->metaObject()->className();
      w->close();
    }
  });
}

// A shown and active main window with a box of 800 by 600. Focus and shortcuts need the active
// window, so the constructor waits for it.
struct TShownWindow {
  TShownWindow() : w(QStringLiteral("/nonexistent/trelvo.ini")) {
    w.dxtTimer->SetEnabled(false);  // frames come only when a test runs them
    w.ResizeBox(800, 600);
    w.show();
    w.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
  }
  // Runs one frame of the world directly, past the stopped timer, on a null surface of the box's
  // size.
  void Frame() {
    TNullSurface surface(w.World().AreaWidth(), w.World().AreaHeight());
    w.World().RunFrame(surface, 60);
  }
  /// Moves the focus with Tab until `target` has it; false if it never does.
  bool TabTo(QWidget* target) {
    // Starts from a fixed control so that the route does not depend on earlier focus. The limit of
    // 60 steps ends the search when the target is not in the Tab order.
    w.Panel4->edtNAnts->setFocus();
    for (int i = 0; i < 60 && QApplication::focusWidget() != target; ++i)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    return QApplication::focusWidget() == target;
  }
  TfrmMain w;
};

}  // namespace

TEST(Keyboard, SpacePressesTheFocusedButtonOrCheckBoxAndPausesOnlyElsewhere) {
  TShownWindow d;
  d.w.Panel4->edtNAnts->setText(QStringLiteral("4"));
  ASSERT_TRUE(d.TabTo(d.w.btnSearching));
  QTest::keyClick(d.w.btnSearching, Qt::Key_Space);
  EXPECT_EQ(d.w.World().AntsIn(), 4);
  EXPECT_FALSE(d.w.Paused());
  QTest::keyClick(d.w.btnSearching, Qt::Key_Return);  // Return presses it too
  // Waits for the count to reach 8, because Return may take effect only after events have been
  // processed.
  QTRY_COMPARE(d.w.World().AntsIn(), 8);
  QCheckBox* box = d.w.Panel4->chkStochastic;
  const bool was = box->isChecked();
  ASSERT_TRUE(d.TabTo(box));
  QTest::keyClick(box, Qt::Key_Space);
  EXPECT_NE(box->isChecked(), was);
  EXPECT_FALSE(d.w.Paused());
  // In the box, which takes neither key, Space pauses and period steps.
  d.w.dxdAnts->setFocus();
  QTest::keyClick(d.w.dxdAnts, Qt::Key_Space);
  EXPECT_TRUE(d.w.Paused());
  const uint32_t paused = GetTickCount();
  QTest::keyClick(d.w.dxdAnts, Qt::Key_Period);
  // The clock stands still while paused, so the difference is exactly one step: 1000 / 60 is 16 in
  // whole milliseconds.
  EXPECT_EQ(GetTickCount(), paused + 1000 / 60);
}

TEST(Keyboard, TheKeyboardStartsInTheCountAndEnterThereReleasesRegularAnts) {
  TShownWindow d;
  EXPECT_EQ(QApplication::focusWidget(), d.w.Panel4->edtNAnts);
  // The count must come out as exactly 7, so the digit has to replace whatever text the field
  // held.
  QTest::keyClicks(QApplication::focusWidget(), "7");
  QTest::keyClick(d.w.Panel4->edtNAnts, Qt::Key_Return);
  EXPECT_EQ(d.w.World().AntsIn(), 7);
  EXPECT_EQ(d.w.World().Objects().Count(), 7u);
  EXPECT_FALSE(static_cast<const TAnt*>(d.w.World().Objects()[0])->IsSearching());
}

TEST(Keyboard, EveryCommandHasAShortcutThatDoesWhatItsButtonOrLinkDoes) {
  TShownWindow d;
  TWorld& world = d.w.World();
  d.w.Panel4->edtNAnts->setText(QStringLiteral("3"));
  d.w.Panel4->updPheromoneSpacing->Apply(1);  // a mark every frame
  // Receives the class name of the window that was closed. The step case borrows it to hold the
  // tick count from before its key press.
  QString modal;
  auto press = [&](const QKeySequence& keys) { QTest::keySequence(&d.w, keys); };
  auto antsOfKind = [&](bool searching) {
    int n = 0;
    for (size_t i = 0; i < world.Objects().Count(); ++i) {
      const auto* a = dynamic_cast<const TAnt*>(world.Objects()[i]);
      // The cast gives null for marks, which then add 0; a matching ant adds 1.
      n += a && a->IsSearching() == searching;
    }
    return n;
  };
  struct Case {
    QAction* action;
    std::function<void()> before;
    std::function<bool()> done;
  };
  // The cases share one window and run in this order, each building on the last. The three regular
  // ants of the first are still expected once the marks are gone, and stepping needs the pause
  // just before it.
  const std::vector<Case> cases = {
      {d.w.actReleaseRegular, [] {}, [&] { return antsOfKind(false) == 3; }},
      {d.w.actReleaseSearching, [] {}, [&] { return antsOfKind(true) == 3; }},
      {d.w.actEliminatePher,
       [&] {
         // With a spacing of 1 these two frames lay marks, so there is something for the command
         // to remove.
         d.Frame();
         d.Frame();
       },
       [&] { return world.PheromoneCount() == 0 && antsOfKind(false) == 3; }},
      {d.w.actEliminateAnts, [] {},
       [&] {
         // The ants leave only when a frame runs, so one is run before counting.
         d.Frame();
         return antsOfKind(false) + antsOfKind(true) == 0;
       }},
      {d.w.actResetCounters, [&] { CountAntsOut(world, 5); }, [&] { return world.AntsOut() == 0; }},
      {d.w.actResetTimer, [] {}, [&] { return world.Log().FTimerRunning; }},
      {d.w.actStopTimer, [] {}, [&] { return !world.Log().FTimerRunning; }},
      {d.w.actClearAll, [&] { d.w.actReleaseRegular->trigger(); },
       [&] { return world.Objects().Count() == 0; }},
      {d.w.actResetMarkers, [&] { world.MoveOut(-500, -500); },
       [&] {
         // In the box of 800 by 600 OUT must return to (760, 580) from the far-off point it was
         // moved to.
         return world.Context().OutPoint.X == 800 - 40 && world.Context().OutPoint.Y == 600 - 20;
       }},
      {d.w.actPause, [] {}, [&] { return d.w.Paused(); }},
      {d.w.actStep, [&] { modal = QString::number(GetTickCount()); },
       [&] { return GetTickCount() == modal.toUInt() + 1000 / 60; }},
      {d.w.actViewChart, [] {}, [&] { return d.w.FChart && d.w.FChart->isVisible(); }},
      {d.w.actViewEventLog, [&] { closeNextModal(&modal); },
       [&] { return modal == "TfrmEventLog"; }},
      {d.w.actAbout, [&] { closeNextModal(&modal); }, [&] { return modal == "TAboutBox"; }},
      {d.w.actOpenScenario, [&] { closeNextModal(&modal); },
       [&] { return modal == "QFileDialog"; }},
      {d.w.actSavePicture, [&] { closeNextModal(&modal); }, [&] { return modal == "QFileDialog"; }},
  };
  std::set<QString> keys;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action->text().toStdString());
    ASSERT_FALSE(c.action->shortcut().isEmpty());
    // insert reports false for a key already in the set, so two commands sharing a shortcut fail
    // here.
    EXPECT_TRUE(keys.insert(c.action->shortcut().toString()).second) << "one key, one command";
    // Cleared for each case, as two of them expect "QFileDialog" and the first one's answer would
    // satisfy the second.
    modal.clear();
    c.before();
    press(c.action->shortcut());
    EXPECT_TRUE(c.done());
    // An open chart could keep the keyboard, so it is closed and the main window made active again
    // before the next shortcut.
    if (d.w.FChart) d.w.FChart->close();
    d.w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d.w));
  }
}

TEST(Keyboard, TheMenuButtonsAndLinksAreOneCommandEach) {
  TShownWindow d;
  // Holds the actions themselves, not their texts, so finding a button's action here proves that
  // both are one object. An action listed in two menus counts once.
  std::set<QAction*> inMenus;
  for (QAction* menu : d.w.MenuBar1->actions())
    for (QAction* a : menu->menu()->actions())
      if (!a->isSeparator()) inMenus.insert(a);
  // The tool bar's buttons are the menu's actions, with the buttons' captions.
  for (QToolButton* b : {d.w.btnDumb, d.w.btnSearching, d.w.btnPause, d.w.btnStep,
                         d.w.btnSavePicture, d.w.btnOpenScenario}) {
    ASSERT_NE(b->defaultAction(), nullptr);
    EXPECT_TRUE(inMenus.count(b->defaultAction())) << b->text().toStdString();
  }
  EXPECT_EQ(d.w.btnOpenScenario->text(), "Open Scenario...");
  EXPECT_EQ(d.w.btnDumb->text(), "Release Regular Ant");
  // A link and its menu entry do the same: "Reset Timer" from either starts the timer.
  d.w.World().StopTimer();
  QTest::mouseClick(d.w.qvHyperLabel6, Qt::LeftButton);
  EXPECT_TRUE(d.w.World().Log().FTimerRunning);
  // Stopped again so that the running timer below can come only from the menu entry. If no entry
  // has that text, nothing starts it and the check fails.
  d.w.World().StopTimer();
  for (QAction* a : inMenus)
    if (a->text() == "Reset &Timer") a->trigger();
  EXPECT_TRUE(d.w.World().Log().FTimerRunning);
  EXPECT_EQ(inMenus.size(), 24u);
}
