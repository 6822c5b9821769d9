// The window's layout at sizes a user meets: a box larger than the screen, a screen too
// short for the panel, a window made narrow.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "app/FormMain.h"

namespace {

/// Whether `child` shows whole inside `window`'s client area.
bool showsWhole(QWidget* window, QWidget* child) {
  const QRect r(child->mapTo(window, QPoint(0, 0)), child->size());
  return window->rect().contains(r) && child->isVisible();
}

}  // namespace

TEST(Layout, ABoxLargerThanTheScreenScrollsAndTheWindowStaysOnTheScreen) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("big.json"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"width": 4000, "height": 3000, "frames": 10})");
  file.close();
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.OpenScenario(path);
  QApplication::processEvents();
  const QRect avail = w.screen()->availableGeometry();
  EXPECT_TRUE(avail.contains(w.frameGeometry()))
      << w.frameGeometry().width() << "x" << w.frameGeometry().height();
  // The simulation keeps the scenario's size; the view scrolls over it.
  EXPECT_EQ(w.dxdAnts->size(), QSize(4000, 3000));
  EXPECT_EQ(w.World().AreaWidth(), 4000);
  EXPECT_TRUE(w.BoxScroll->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(w.BoxScroll->verticalScrollBar()->isVisible());
  // Scrolled to IN (the box's centre here), where the ants come out.
  const QPoint in(static_cast<int>(w.World().Context().InPoint.X),
                  static_cast<int>(w.World().Context().InPoint.Y));
  EXPECT_TRUE(
      w.BoxScroll->viewport()->rect().contains(w.dxdAnts->mapTo(w.BoxScroll->viewport(), in)));
  // The counters and the commands stay in the window.
  EXPECT_TRUE(showsWhole(&w, w.lblAntsIn));
  EXPECT_TRUE(showsWhole(&w, w.qvHyperLabel5));
  // "Clear all" gives the box the window again.
  w.actClearAll->trigger();
  QApplication::processEvents();
  EXPECT_EQ(w.dxdAnts->size(), w.BoxScroll->viewport()->size());
}

TEST(Layout, APanelTooTallForTheWindowScrollsToItsLastControl) {
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  w.ResizeBox(600, 300);  // shorter than the panel's 670 pixels
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QScrollBar* bar = w.Panel4Scroll->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  QCheckBox* last = w.Panel4->chkOnlyStopped;
  w.Panel4Scroll->ensureWidgetVisible(last);
  const QRect seen(last->mapTo(w.Panel4Scroll->viewport(), QPoint(0, 0)), last->size());
  EXPECT_TRUE(w.Panel4Scroll->viewport()->rect().contains(seen));
  // Nothing of the panel is hidden behind its scroll bar.
  EXPECT_LE(w.Panel4->width() + bar->width(), w.Panel4Scroll->width());
}

TEST(Layout, TheWindowIsNeverNarrowerThanItsToolBar) {
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.resize(300, 200);
  QApplication::processEvents();
  const std::vector<QWidget*> bar = {w.btnDumb,    w.btnSearching,   w.btnPause,       w.btnStep,
                                     w.cbxSpeedUp, w.btnSavePicture, w.btnOpenScenario};
  for (size_t i = 0; i < bar.size(); ++i) {
    EXPECT_TRUE(showsWhole(&w, bar[i])) << i;
    for (size_t j = i + 1; j < bar.size(); ++j)
      EXPECT_FALSE(bar[i]->geometry().intersects(bar[j]->geometry()));
  }
  EXPECT_GT(w.dxdAnts->width(), 0);
  EXPECT_GT(w.dxdAnts->height(), 0);
}
