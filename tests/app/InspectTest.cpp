/*
 * Checks that the inspector follows a selected ant or mark, and that selecting leaves the
 * simulation untouched. TBox joins a main window to a manual clock, and its frames() moves the
 * time on and ticks the window's timer. The tests select by mouse, by keyboard or by identity, run
 * some frames and read the inspector's table through shown().
 */
#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "app/FormMain.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "runner/WorldState.h"
#include "sim/model/objAnts.h"
#include "sim/model/objPheromone.h"

namespace {

/// The value of a row of the inspector, or "" when it has none.
std::string shown(const TfrmMain& w, const char* field) {
  // The first row whose name matches wins. An unknown field gives "", so a check against "" cannot
  // tell a missing row from a blank value.
  QTableWidget* t = w.Inspector()->tblState;
  for (int i = 0; i < t->rowCount(); ++i)
    if (t->item(i, 0) && t->item(i, 0)->text() == QString::fromLatin1(field))
      return t->item(i, 1)->text().toStdString();
  return "";
}

struct TBox {
  // Members are built in this order and destroyed in reverse, so the manual clock is there before
  // the window and until after it.
  TManualClock clock{100000};
  TfrmMain w{QStringLiteral("/nonexistent/trelvo.ini")};
  uint32_t now = 100000;
  TBox() {
    w.dxtTimer->SetExternalPacing(true);
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
  }
  // Each frame is 16 ms of manual time, and the clock moves before the tick. Thus frames(30)
  // advances the simulation's time by 480 ms.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      now += 16;
      clock.Set(now);
      w.dxtTimer->Tick();
    }
  }
};

}  // namespace

TEST(Inspector, AClickedAntShowsItsStateEveryFrameUntilItLeavesAndSaysHow) {
  TBox b;
  b.w.Panel4->edtNAnts->setText(QStringLiteral("5"));
  QTest::mouseClick(b.w.btnSearching, Qt::LeftButton);
  b.frames(30);
  const auto* ant = static_cast<const TAnt*>(b.w.World().Objects()[0]);
  // The click lands 2 pixels right of and 1 above the ant's position, so a near hit must select it
  // too.
  QTest::mouseClick(b.w.dxdAnts, Qt::LeftButton, {},
                    QPoint(TruncToInt32(ant->FX) + 2, TruncToInt32(ant->FY) - 1));
  ASSERT_EQ(b.w.Selected(), ant->FId);
  ASSERT_NE(b.w.Inspector(), nullptr);
  EXPECT_EQ(shown(b.w, "ant"), ant->FName);
  EXPECT_EQ(shown(b.w, "state"), "searching");
  EXPECT_EQ(shown(b.w, "sensorial radius"), "45 px");
  EXPECT_EQ(b.w.World().Highlight(), ant->FId);
  const std::string before = shown(b.w, "position");
  b.frames(20);
  EXPECT_NE(shown(b.w, "position"), before);  // renewed every frame
  EXPECT_EQ(shown(b.w, "trail"), std::to_string(ant->FTrail.size()) + " marks");

  // A mark: its strength, age and owner.
  const TPheromone* mark = nullptr;
  for (size_t i = 0; i < b.w.World().Objects().Count() && !mark; ++i)
    if (b.w.World().Objects()[i]->IsPheromone())
      mark = static_cast<const TPheromone*>(b.w.World().Objects()[i]);
  ASSERT_NE(mark, nullptr);
  b.w.Select(mark->FId);
  EXPECT_NE(shown(b.w, "strength"), "");
  EXPECT_NE(shown(b.w, "laid by").find("ant_"), std::string::npos);

  // By keyboard: the first ant, then the next; then the selection ends with the ants.
  b.w.Select(0);
  QTest::keyClick(&b.w, Qt::Key_I, Qt::ControlModifier);
  const TObjId first = b.w.Selected();
  QTest::keyClick(&b.w, Qt::Key_I, Qt::ControlModifier);
  EXPECT_GT(b.w.Selected(), first);
  // Read while the ant still exists; afterwards it is needed to check the farewell text and the
  // state left in view.
  const std::string name = shown(b.w, "ant");
  QTest::mouseClick(b.w.qvHyperLabel4, Qt::LeftButton);  // "Eliminate Ants"
  // Eliminated ants leave in a later frame, so the selection can end only after frames have run.
  b.frames(2);
  EXPECT_EQ(b.w.Selected(), 0u);
  EXPECT_EQ(b.w.World().Highlight(), 0u);
  EXPECT_EQ(b.w.Inspector()->lblEnded->text().toStdString(), name + " was removed.");
  EXPECT_EQ(shown(b.w, "ant"), name);  // the last state stays in view
}

TEST(Inspector, SelectingChangesNothingInTheSimulation) {
  std::string plain, selected;
  // Two runs with the same start time, ants and frame count, differing only in the selection. The
  // whole world state is compared as text, so even a single extra random draw caused by selecting
  // could show up.
  for (const bool select : {false, true}) {
    TBox b;
    b.w.Panel4->edtNAnts->setText(QStringLiteral("20"));
    QTest::mouseClick(b.w.btnSearching, Qt::LeftButton);
    if (select) b.w.Select(b.w.World().Objects().IdAt(3));
    b.frames(200);
    (select ? selected : plain) =
        WorldStateText(b.w.World(), TSavedMoment::At(GetTickCount()), "box");
  }
  EXPECT_EQ(selected, plain);
}
