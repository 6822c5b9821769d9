/*
 * Drives the event log, the About box, the chart and the link labels through their real widgets.
 * The log and the About box hold their opening call inside a modal loop, so a test first queues a
 * callback and then opens the window. The callback runs in that loop, acts on the window and must
 * close it before the opening call can return. Findings reach the checks through locals captured
 * by reference, or are read from the closed dialog. The chart is not modal and is reached through
 * the main window's FChart.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "app/FormAbout.h"
#include "app/FormMain.h"
#include "app/qvLabel.h"
#include "eventlog/FormChart.h"
#include "eventlog/FormEventLog.h"
#include "platform/Clock.h"
#include "sim/model/objAnts.h"
#include "support/SimFixture.h"
#include "support/TempDir.h"
#include "world/Inspect.h"

namespace {

/// Closes the next modal window after `then` has looked at it.
template <class F>
void whenModal(F then) {
  // The timer has to be queued before the window opens, since the opening call blocks. The lambda
  // keeps its own copy of `then` because whenModal returns long before the 50 ms are over.
  QTimer::singleShot(50, [then] {
    if (QWidget* w = QApplication::activeModalWidget()) then(w);
  });
}

// Gives one string per column, whatever the row holds. A cell without an item reads as an empty
// string, so a missing cell and a blank one compare equal.
QStringList row(QTableWidget* t, int r) {
  QStringList cells;
  for (int c = 0; c < t->columnCount(); ++c)
    cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
  return cells;
}

}  // namespace

// The four records cover the odd shapes against six columns: a full record, text with no comma
// (one filled cell, five blank), seven fields (the seventh is not shown) and a trailing comma (an
// empty sixth field).
TEST(EventLogWindow, ShowsOneRowPerRecordAndOneColumnPerField) {
  TRecordLines records = {"0,ant_1,I,1,480000,456.1", "no comma", "1,2,3,4,5,6,7", "1,2,3,4,5,"};
  TfrmEventLog log;
  EXPECT_EQ(log.windowTitle(), "Event Log");
  whenModal([](QWidget* w) { w->close(); });
  log.ShowLog(records);
  ASSERT_EQ(log.lvwLog->rowCount(), 4);
  EXPECT_EQ(log.lvwLog->horizontalHeaderItem(0)->text(), "timestamp");
  EXPECT_EQ(log.lvwLog->horizontalHeaderItem(5)->text(), "distance");
  EXPECT_EQ(log.lvwLog->columnWidth(0), 100);
  EXPECT_EQ(row(log.lvwLog, 0), (QStringList{"0", "ant_1", "I", "1", "480000", "456.1"}));
  EXPECT_EQ(row(log.lvwLog, 1), (QStringList{"no comma", "", "", "", "", ""}));
  EXPECT_EQ(row(log.lvwLog, 2), (QStringList{"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(row(log.lvwLog, 3), (QStringList{"1", "2", "3", "4", "5", ""}));
  EXPECT_EQ(log.lvwLog->editTriggers(), QAbstractItemView::NoEditTriggers);
  // Sorting would reorder the rows, and they must stay in the order of the records.
  EXPECT_FALSE(log.lvwLog->isSortingEnabled());
}

TEST(EventLogWindow, RefreshShowsNewRecordsAndCopyTakesTheWholeList) {
  TRecordLines records = {"0,ant_1,I,1,4,0.0"};
  TfrmEventLog log;
  // `records` is captured by reference, so the record added below lands in the very list ShowLog
  // was given. The two rows expected later need the refresh to read that list again.
  whenModal([&records](QWidget* w) {
    auto* dlg = static_cast<TfrmEventLog*>(w);
    records.push_back("5,ant_1,O,1,4,0.0,extra");
    // Refresh comes before copy, so the clipboard is checked against the grown list.
    QTest::mouseClick(dlg->ToolButton1, Qt::LeftButton);
    QTest::mouseClick(dlg->ToolButton2, Qt::LeftButton);
    dlg->close();
  });
  log.ShowLog(records);
  EXPECT_EQ(log.lvwLog->rowCount(), 2);
  // The copy holds the records themselves, not the grid: "extra" is a seventh field with no
  // column, yet it is in the text. Each record ends in CR LF, the last one included.
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "0,ant_1,I,1,4,0.0\r\n5,ant_1,O,1,4,0.0,extra\r\n");
}

TEST(EventLogWindow, AnEmptyListCopiesAnEmptyText) {
  TRecordLines records;
  // Filled beforehand so that the empty text at the end proves the copy replaced it. On a
  // clipboard that was already empty, a button doing nothing would pass too.
  QGuiApplication::clipboard()->setText("something");
  TfrmEventLog log;
  whenModal([](QWidget* w) {
    QTest::mouseClick(static_cast<TfrmEventLog*>(w)->ToolButton2, Qt::LeftButton);
    w->close();
  });
  log.ShowLog(records);
  EXPECT_EQ(log.lvwLog->rowCount(), 0);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
}

TEST(HyperLabel, UnderlinedHandCursorAndColourUnderTheMouse) {
  TqvHyperLabel label;  // made without settings: black, red under the mouse
  label.setText("link");
  EXPECT_TRUE(label.font().underline());
  EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(label.CurrentColor(), clBlack);
  // The event is sent straight to the label, so its handler has run when sendEvent returns and the
  // real mouse pointer plays no part.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(&label, &enter);
  EXPECT_EQ(label.CurrentColor(), clRed);
  // Changing the hyper colour while the mouse is over the label must show at once, with no further
  // enter event.
  label.SetHyperColor(clBlue);
  EXPECT_EQ(label.CurrentColor(), clBlue);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&label, &leave);
  EXPECT_EQ(label.CurrentColor(), clBlack);
}

TEST(HyperLabel, TheMainWindowsLinksAreNavyAndClickable) {
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  for (TqvHyperLabel* link : {w.qvHyperLabel1, w.qvHyperLabel2, w.qvHyperLabel3, w.qvHyperLabel4,
                              w.qvHyperLabel5, w.qvHyperLabel6, w.qvHyperLabel7, w.qvHyperLabel8}) {
    EXPECT_EQ(link->RegularColor(), clNavy);
    EXPECT_EQ(link->HyperColor(), clRed);
  }
  EXPECT_EQ(w.qvHyperLabel3->text(), "Eliminate Pheromones");
  EXPECT_EQ(w.qvHyperLabel8->pos(), QPoint(261, 38));
  // A fresh counter is already 0, so it is raised to 5 first; otherwise the reset below would have
  // nothing to prove.
  CountAntsOut(w.World(), 5);
  ASSERT_EQ(w.World().AntsOut(), 5);
  QTest::mouseClick(w.qvHyperLabel2, Qt::LeftButton);  // "Reset Counters"
  EXPECT_EQ(w.World().AntsOut(), 0);
}

TEST(AboutBox, OpensFromItsLinkAndClosesEitherWay) {
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  // Both ways of closing run on the same main window, so the link must also be able to open the
  // box a second time.
  for (bool byTitleBar : {false, true}) {
    QString product, version, licence;
    bool hasIcon = false;
    // The flag is copied, while the results are captured by reference. They start empty or false,
    // so a callback that never ran fails the checks below.
    whenModal([&, byTitleBar](QWidget* dlg) {
      auto* box = qobject_cast<TAboutBox*>(dlg);
      // A failed ASSERT returns from this lambda only, not from the test. It guards the uses of
      // `box` that follow.
      ASSERT_NE(box, nullptr);
      product = box->ProductName->text();
      version = box->Version->text();
      licence = box->Comments->text();
      hasIcon = !box->windowIcon().availableSizes().isEmpty();
      if (byTitleBar) {
        box->close();
      } else {
        QTest::mouseClick(box->OKButton, Qt::LeftButton);
      }
    });
    QTest::mouseClick(w.qvHyperLabel1, Qt::LeftButton);
    EXPECT_EQ(product, "Trelvo");
    EXPECT_EQ(version, "Trelvo - " TRELVO_VERSION);
    EXPECT_TRUE(licence.contains("MIT licence")) << licence.toStdString();
    EXPECT_TRUE(hasIcon) << "the About box carries the program's icon";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

// The log is modal, but its loop still delivers timer events, so frames go on under it. The test
// compares the positions from before opening with those taken just before closing.
TEST(EventLogWindow, OpensFromTheMainWindowWhileTheAntsKeepMoving) {
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.Panel4->edtNAnts->setText("3");
  QTest::mouseClick(w.btnDumb, Qt::LeftButton);
  auto positions = [&] {
    std::vector<double> xs;
    for (size_t i = 0; i < w.World().Objects().Count(); ++i)
      xs.push_back(w.World().Objects()[i]->FX);
    return xs;
  };
  const std::vector<double> before = positions();
  QSignalSpy frames(w.dxtTimer, &TDXTimer::OnTimer);
  // Starts at -1 so that a callback that never reached the log cannot be taken for an empty log.
  int rows = -1;
  std::vector<double> during;
  // Held in a named std::function because it queues itself again: it looks every 50 ms until 30
  // frames have been counted, then takes its readings and closes the log. It captures locals by
  // reference, which stay alive because the click below does not return until the log is closed.
  std::function<void()> check = [&] {
    auto* log = qobject_cast<TfrmEventLog*>(QApplication::activeModalWidget());
    if (!log) return;
    if (frames.count() < 30) {  // let the frames run a while under the open window
      QTimer::singleShot(50, check);
      return;
    }
    rows = log->lvwLog->rowCount();
    during = positions();
    log->close();
  };
  QTimer::singleShot(50, check);
  QTest::mouseClick(w.qvHyperLabel8, Qt::LeftButton);
  // Three ants were released, and each release is one record.
  EXPECT_EQ(rows, 3);
  EXPECT_GE(frames.count(), 30);
  EXPECT_NE(during, before);  // the ants moved while the window was open
}

TEST(EventLogWindow, SavesTheRecordsAsCsvAndKeepsAnOlderFileWhenItCannot) {
  namespace fs = std::filesystem;
  TTempDir dir;
  TRecordLines records = {"0,ant_1,I,1,480000,456.1", "1500,ant_1,O,0,480000,456.1"};
  TfrmEventLog log;
  // The log is shown and closed once to give it its records; SaveCsv then works on the closed
  // window.
  whenModal([](QWidget* w) { w->close(); });
  log.ShowLog(records);
  EXPECT_EQ(log.ToolButton3->text(), "Save as CSV...");
  EXPECT_TRUE(TfrmEventLog::DefaultCsvPath().endsWith("/trelvo-events.csv"));
  const QString path = QString::fromStdString(dir.File("events.csv"));
  log.SaveCsv(path);
  const std::string saved = ReadText(dir.File("events.csv"));
  EXPECT_EQ(saved,
            "timestamp,ant_id,event,ants_in,area,distance\r\n0,ant_1,I,1,480000,456.1\r\n"
            "1500,ant_1,O,0,480000,456.1\r\n");
  // A folder that cannot be written: the error names the file, and the old file stays.
  fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  // Makes the list differ from the file, so a save that did get through could be told from the old
  // contents.
  records.push_back("2000,ant_2,I,1,480000,456.1");
  std::string error;
  {
    // Permission bits alone do not stop root from writing, hence this object around the save. It
    // is gone again before the file is read back.
    TUnprivileged asUser;
    try {
      log.SaveCsv(path);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
  }
  // rfind with position 0 tests for a prefix. The reason after the colon is left open, and with no
  // exception `error` is empty and the check fails.
  EXPECT_EQ(error.rfind("Unable to save " + dir.File("events.csv") + ": ", 0), 0u) << error;
  EXPECT_EQ(ReadText(dir.File("events.csv")), saved);
}

TEST(ChartWindow, OverAFullScreenWindowItTakesACornerOfTheBoxThatHidesNoMarker) {
  const QRect screen(0, 0, 1920, 1080), box(236, 60, 1684, 900);
  const QSize chart(500, 400);
  struct Case {
    std::vector<QPoint> markers;
    QPoint at;
  };
  // QRect::right() is left + width - 1, so 1 is added to get the true edge. With a margin of 8
  // this gives x = 1920 - 500 - 8 = 1412 and y = 960 - 400 - 8 = 552.
  const int right = box.right() + 1 - 500 - 8, bottom = box.bottom() + 1 - 400 - 8;
  // At the lower right the chart would cover x 1412 to 1911 and y 552 to 951, which hides the
  // marker at (1880, 940). The lower left covers x 244 to 743, which hides (300, 900) but not
  // (1078, 510).
  for (const Case& c : {Case{{}, {right, bottom}},
                        // OUT in its place at start, near the lower right: the lower left.
                        Case{{{1078, 510}, {1880, 940}}, {box.left() + 8, bottom}},
                        // Markers in both lower corners: the upper right.
                        Case{{{300, 900}, {1880, 940}}, {right, box.top() + 8}}}) {
    // The main window's rectangle is the whole screen here, so no room is left beside it and a
    // corner of the box must be used.
    const QPoint at = PlaceBeside(screen, box, screen, chart, c.markers);
    EXPECT_EQ(at, c.at);
    for (const QPoint& m : c.markers) EXPECT_FALSE(QRect(at, chart).contains(m));
  }
  // With room beside the main window it opens there.
  EXPECT_EQ(PlaceBeside(QRect(0, 0, 800, 700), box, screen, chart, {}), QPoint(800, 0));
}

TEST(ChartWindow, OpensBesideTheControlsFollowsTheRecordsAndStartsAfresh) {
  {
    TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.qvHyperLabel9->text(), "View Chart");
    EXPECT_EQ(w.qvHyperLabel9->pos(), QPoint(261, 55));
    w.Panel4->edtNAnts->setText("4");
    QTest::mouseClick(w.btnDumb, Qt::LeftButton);
    QTest::mouseClick(w.qvHyperLabel9, Qt::LeftButton);
    ASSERT_NE(w.FChart, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.FChart));
    EXPECT_FALSE(w.FChart->windowIcon().availableSizes().isEmpty());
    EXPECT_FALSE(w.FChart->isModal());
    // The frame includes the title bar and borders, so these may not cover a control either. It is
    // in screen coordinates, which is why each control is mapped to global ones below.
    const QRect chart = w.FChart->frameGeometry();
    for (QWidget* control : std::initializer_list<QWidget*>{w.ToolBar1, w.Panel4, w.Panel2}) {
      const QRect r(control->mapToGlobal(QPoint(0, 0)), control->size());
      EXPECT_FALSE(chart.intersects(r)) << control->objectName().toStdString();
    }
    EXPECT_EQ(w.FChart->Model().inBox.size(), 4u);
    EXPECT_EQ(w.FChart->Model().stillInside, 4);
    // An ant removed by this command gets an "O" record, as one leaving through OUT does. The
    // model must still tell them apart: 0 left, 4 removed.
    QTest::mouseClick(w.qvHyperLabel5, Qt::LeftButton);  // "Clear all": four "O" records
    // Brings the model up to date now, so the checks do not depend on when the chart next updates
    // itself.
    w.FChart->Refresh();
    EXPECT_EQ(w.FChart->Model().leftThroughOut, 0);
    EXPECT_EQ(w.FChart->Model().removedByCommand, 4);
    EXPECT_TRUE(w.FChart->lblSummary->text().startsWith(
        "4 ants released: 0 left through OUT (0 %), 4 removed by a command, 0 still in the box."))
        << w.FChart->lblSummary->text().toStdString();
    // Ticks on round numbers, from 0.
    EXPECT_EQ(w.FChart->axisY->min(), 0);
    EXPECT_EQ(w.FChart->axisY->tickInterval(), 1);
    QTest::mouseClick(w.btnDumb, Qt::LeftButton);  // the timer was stopped: a new experiment
    w.FChart->Refresh();
    EXPECT_EQ(w.FChart->Model().inBox.size(), 4u);
    EXPECT_EQ(w.FChart->Model().removedByCommand, 0);
  }
}

TEST(ChartWindow, SamplesTheMarksAndAntsByStateSwitchesEachLineAndSavesPicturesAndData) {
  // Declared before the window, so the manual clock is in place while the window is built and
  // outlives it.
  TManualClock clock(50000);
  TTempDir dir;
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  // With external pacing the frames come from the Tick calls below, so the number of frames does
  // not depend on the machine's speed.
  w.dxtTimer->SetExternalPacing(true);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.Panel4->edtNAnts->setText("6");
  QTest::mouseClick(w.btnSearching, Qt::LeftButton);
  QTest::mouseClick(w.qvHyperLabel9, Qt::LeftButton);
  ASSERT_NE(w.FChart, nullptr);
  // Steps of 16 ms give 188 frames, the last at 52992. The clock is set before each Tick so that
  // the frame sees the new time.
  for (uint32_t now = 50000; now < 53000; now += 16) {
    clock.Set(now);
    w.dxtTimer->Tick();
  }
  // A sample a tenth of a second apart: about thirty in three seconds.
  EXPECT_GE(w.FChart->Samples(), 25u);
  // The count is a range because 100 ms is not a multiple of 16 ms. If each gap stretches to the
  // next frame, 7 frames or 112 ms, 2992 / 112 gives 26 gaps and so 27 samples, not 30.
  EXPECT_LE(w.FChart->Samples(), 31u);
  // Every line has its switch; the ants by state start hidden.
  const auto lines = w.FChart->Lines();
  const auto switches = w.FChart->Switches();
  // The nine lines match the nine CSV columns after "seconds". Index 5 is therefore "searching",
  // and the switch with the same index belongs to it.
  ASSERT_EQ(lines.size(), 9u);
  ASSERT_EQ(switches.size(), 9u);
  QLineSeries* searching = lines[5];
  EXPECT_EQ(searching->name(), "searching ants");
  EXPECT_FALSE(searching->isVisible());
  switches[5]->click();
  EXPECT_TRUE(searching->isVisible());
  w.FChart->Refresh();
  const TStateCounts now = CountStates(w.World());  // the last sample was taken just now
  // Without a searching ant the comparison below would also hold for a line stuck at 0.
  ASSERT_GT(now.ants[1], 0);
  EXPECT_EQ(searching->points().back().y(), now.ants[1]);
  // The data's last row holds what the box holds now.
  const std::string csv = w.FChart->DataCsv();
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "seconds,ants_in_box,left_through_out,removed_by_command,marks,regular,searching,"
            "following,destroying,reinforcing");
  // The text ends in a newline, so the search starts one character before it and finds the end of
  // the row above. For "a\nb\n" (size 4) it starts at 2, finds 1 and yields "b\n".
  const std::string last = csv.substr(csv.rfind('\n', csv.size() - 2) + 1);
  // Six ants inside, none left, none removed, then the marks and the ants by state. The comparison
  // starts at the row's first comma, which leaves out the time.
  std::string counts = ",6,0,0," + std::to_string(now.marks);
  for (const int32_t n : now.ants) counts += "," + std::to_string(n);
  EXPECT_EQ(last.substr(last.find(',')), counts + "\n") << last;
  for (const char* name : {"chart.png", "chart.svg", "chart.csv"}) {
    const QString path = QString::fromStdString(dir.File(name));
    // Only the file name differs between the three calls, so its ending has to decide the format.
    w.FChart->SaveChart(path);
    EXPECT_GT(QFileInfo(path).size(), 100) << name;
  }
  EXPECT_FALSE(QImage(QString::fromStdString(dir.File("chart.png"))).isNull());
  QFile svg(QString::fromStdString(dir.File("chart.svg")));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  EXPECT_TRUE(svg.readAll().contains("<svg"));
}
