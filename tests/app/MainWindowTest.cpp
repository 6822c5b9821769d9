/*
 * Drives the main window with synthetic mouse, key and timer events, then checks its widgets and
 * the simulation world behind them. Each window is given an ini path in a folder that does not
 * exist, so it starts from the built-in preset and no user's settings get in. What a handler
 * changes is checked at once; what may need a frame is awaited through waitFor. Modal boxes block
 * their caller, so the timers that answer them are armed beforehand.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "app/FormMain.h"
#include "platform/qt/Application.h"
#include "sim/model/objAnts.h"

namespace {

/// Runs the event loop until `done` holds or the time runs out.
template <class Pred>
bool waitFor(Pred done, int ms = 5000) {
  // Each qWait runs the event loop for about 10 ms, so timers, paints and frames go on meanwhile.
  // The predicate is called many times and should have no side effects.
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QTest::qWait(10);
  // One last look, so a condition that came true during the final slice still counts as met.
  return done();
}

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() = default;
};

}  // namespace

TEST_F(MainWindowTest, StartsWithTheBuiltInDefaultsNotTheDesignedValues) {
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  EXPECT_EQ(w.windowTitle(), "Trelvo 1.0");
  EXPECT_EQ(w.Panel4->updDirection->Edit()->text(), "80");
  EXPECT_EQ(w.Panel4->updWalkBeforePause->Edit()->text(), "45");
  EXPECT_TRUE(w.Panel4->chkFollowsPher->isChecked());
  EXPECT_FALSE(w.Panel4->chkDropFollow->isChecked());
  EXPECT_EQ(w.Panel4->cbxPreset->count(), 1);
  EXPECT_EQ(w.Panel4->cbxPreset->itemText(0), "Default");
  EXPECT_TRUE(w.Panel4->edtNAnts->text().isEmpty());
  EXPECT_TRUE(w.World().Context().ShowIndicators);
}

TEST_F(MainWindowTest, ShowPlacesTheMarkersForTheDesignedSizeThenTheResizeScalesThem) {
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.World().Context().InPoint.X, 235);  // placed for 471 x 670
  EXPECT_EQ(w.World().Context().OutPoint.Y, 650);
  // resize takes the size of the whole window, so what surrounds the drawing area is measured
  // first and added to get a box of 1200 x 800.
  const int extraW = w.width() - w.dxdAnts->width();
  const int extraH = w.height() - w.dxdAnts->height();
  w.resize(1200 + extraW, 800 + extraH);
  ASSERT_TRUE(waitFor([&] { return w.dxdAnts->width() == 1200; }));
  // x scales by 1200/471 and y by 800/670: 235 becomes 598.73, 431 becomes 1098.09 and 650 becomes
  // 776.12. IN's y of 335 is half of 670, so it lands on exactly 400.
  EXPECT_NEAR(w.World().Context().InPoint.X, 598.73, 0.005);
  EXPECT_DOUBLE_EQ(w.World().Context().InPoint.Y, 400);
  EXPECT_NEAR(w.World().Context().OutPoint.X, 1098.09, 0.005);
  EXPECT_NEAR(w.World().Context().OutPoint.Y, 776.12, 0.005);
}

TEST_F(MainWindowTest, TheMouseDragsTheMarkerItPressesAndOnePressCanDragBoth) {
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const TSimContext& at = w.World().Context();  // IN at (235, 335), OUT at (431, 650)
  auto moveTo = [&](QPoint p, Qt::MouseButtons held) {
    QMouseEvent move(QEvent::MouseMove, QPointF(p), w.dxdAnts->mapToGlobal(QPointF(p)),
                     Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(w.dxdAnts, &move);
  };
  // A press 8 pixels away on both axes still grabs IN. Once grabbed, the marker takes the mouse
  // position itself, without that offset.
  QTest::mousePress(w.dxdAnts, Qt::LeftButton, {}, QPoint(243, 343));  // IN's far corner
  EXPECT_EQ(at.InPoint.X, 235);                                        // a press moves nothing
  moveTo(QPoint(-30, 900), Qt::LeftButton);  // beyond the box: taken as it comes
  EXPECT_EQ(at.InPoint.X, -30);
  EXPECT_EQ(at.InPoint.Y, 900);
  QTest::mouseRelease(w.dxdAnts, Qt::LeftButton, {}, QPoint(120, 130));
  EXPECT_EQ(at.InPoint.X, 120);
  EXPECT_EQ(at.OutPoint.X, 431);         // OUT was not pressed
  moveTo(QPoint(10, 10), Qt::NoButton);  // released: IN stays
  EXPECT_EQ(at.InPoint.X, 120);

  QTest::mousePress(w.dxdAnts, Qt::RightButton, {},
                    QPoint(423, 642));  // any button, at OUT's far corner
  QTest::mouseRelease(w.dxdAnts, Qt::RightButton, {}, QPoint(128, 136));
  ASSERT_EQ(at.OutPoint.X, 128);
  // IN is at (120, 130) and OUT at (128, 136), so this press is 4 pixels across and 3 down from
  // either; both are grabbed and both end at (50, 60).
  QTest::mousePress(w.dxdAnts, Qt::LeftButton, {}, QPoint(124, 133));  // in both areas
  QTest::mouseRelease(w.dxdAnts, Qt::LeftButton, {}, QPoint(50, 60));
  EXPECT_EQ(at.InPoint.X, 50);
  EXPECT_EQ(at.InPoint.Y, 60);
  EXPECT_EQ(at.OutPoint.X, 50);
  EXPECT_EQ(at.OutPoint.Y, 60);
  QTest::mousePress(w.dxdAnts, Qt::LeftButton, {}, QPoint(300, 300));  // neither
  QTest::mouseRelease(w.dxdAnts, Qt::LeftButton, {}, QPoint(310, 310));
  EXPECT_EQ(at.InPoint.X, 50);
  EXPECT_EQ(at.OutPoint.X, 50);
}

TEST_F(MainWindowTest, ReleasedAntsWanderAndTheCountersFollow) {
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.Panel4->edtNAnts->setText("25");
  QTest::mouseClick(w.btnSearching, Qt::LeftButton);
  EXPECT_EQ(w.World().Objects().Count(), 25u);
  EXPECT_TRUE(w.World().Log().FTimerRunning);
  EXPECT_EQ(w.World().Log().FEventLog.size(), 25u);
  // Read before the event loop runs again, so the first frame that moves the ant makes a
  // difference.
  const double x0 = w.World().Objects()[0]->FX;
  ASSERT_TRUE(
      waitFor([&] { return w.lblAntsIn->text() == "25" && w.World().Objects()[0]->FX != x0; }));
  // The slider sets every ant's speed at once.
  w.Panel4->barSpeed->setValue(200);
  EXPECT_EQ(static_cast<TMobileObject*>(w.World().Objects()[0])->FSpeed, 200);
  QTest::mouseClick(w.qvHyperLabel5, Qt::LeftButton);  // "Clear all"
  EXPECT_EQ(w.World().Objects().Count(), 0u);
  EXPECT_FALSE(w.World().Log().FTimerRunning);
  ASSERT_TRUE(waitFor([&] { return w.lblAntsIn->text() == "0"; }));
}

TEST_F(MainWindowTest, AnErrorInAHandlerIsShownAndTheFramesGoOn) {
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QSignalSpy frames(w.dxtTimer, &TDXTimer::OnTimer);
  QString caption, text;
  // The outer timer arms the inner one and then throws. The error box runs an event loop of its
  // own, in which the inner timer fires, reads the box and closes it; without that the box would
  // stay open and block the test.
  QTimer::singleShot(50, [&] {
    QTimer::singleShot(100, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        caption = box->windowTitle();
        text = box->text();
        box->accept();
      }
    });
    throw std::runtime_error("Unable to write to /tmp/x/trelvo.ini");
  });
  ASSERT_TRUE(waitFor([&] { return !caption.isEmpty(); }));
  EXPECT_EQ(caption, "Trelvo");
  EXPECT_EQ(text, "Unable to write to /tmp/x/trelvo.ini.");
  const auto before = frames.count();
  EXPECT_TRUE(waitFor([&] { return frames.count() > before + 3; }));
}

// The last character is compared by code with '.', which is 46: 'c' (99) and '7' (55) lie above it
// and get a point, '!' (33) and '.' itself do not. An empty message has no last character and
// stays empty.
TEST(ErrorMessage, AddsAPointOnlyAfterCharactersThatSortAfterIt) {
  EXPECT_EQ(TApplication::ErrorMessage("abc"), "abc.");
  EXPECT_EQ(TApplication::ErrorMessage("abc."), "abc.");
  EXPECT_EQ(TApplication::ErrorMessage("abc!"), "abc!");
  EXPECT_EQ(TApplication::ErrorMessage("x 7"), "x 7.");
  EXPECT_EQ(TApplication::ErrorMessage(""), "");
}

TEST_F(MainWindowTest, ClosingFreesEveryObjectAndNoFrameRunsAfter) {
  auto* w = new TfrmMain(QStringLiteral("/nonexistent/trelvo.ini"));
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  w->Panel4->edtNAnts->setText("10");
  QTest::mouseClick(w->btnDumb, Qt::LeftButton);
  // The spy is an object of its own, so its count can still be read once the window and its timer
  // are gone.
  QSignalSpy frames(w->dxtTimer, &TDXTimer::OnTimer);
  w->close();
  delete w;  // frees the world with its ants, then tears the drawing area down
  const auto after = frames.count();
  QTest::qWait(100);
  EXPECT_EQ(frames.count(), after);
}

TEST_F(MainWindowTest, TheDirectionEditTakesNumbersOnlyAndKeepsTheIndicatorInStep) {
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  QLineEdit* edit = w.Panel4->updDirection->Edit();
  // Selecting everything first makes the typed text replace the old one. An empty string would
  // send no keys at all, so Backspace deletes the selection instead.
  auto typeInto = [&](const char* text) {
    edit->selectAll();
    if (*text) {
      QTest::keyClicks(edit, text);
    } else {
      QTest::keyClick(edit, Qt::Key_Backspace);
    }
  };
  // Equal values must give equal pictures, so the image kept for 80 shows later whether the
  // indicator came back to it.
  const QImage at80 = w.Panel4->imgAntDir->pixmap().toImage();
  typeInto("500");
  EXPECT_EQ(w.Panel4->updDirection->Model().Position(), 360);
  EXPECT_EQ(edit->text(), "360");
  const QImage at360 = w.Panel4->imgAntDir->pixmap().toImage();
  EXPECT_NE(at360, at80);
  typeInto("abc");
  EXPECT_EQ(w.Panel4->updDirection->Model().Position(), 360);
  EXPECT_EQ(w.Panel4->imgAntDir->pixmap().toImage(), at360);
  typeInto("");
  EXPECT_EQ(w.Panel4->updDirection->Model().Position(), 360);
  typeInto("80");
  EXPECT_EQ(w.Panel4->imgAntDir->pixmap().toImage(), at80);
  // The arrows redraw too.
  for (int i = 0; i < 10; ++i)
    QTest::mouseClick(w.Panel4->updDirection->UpDown()->DownButton(), Qt::LeftButton);
  EXPECT_EQ(edit->text(), "70");
  EXPECT_NE(w.Panel4->imgAntDir->pixmap().toImage(), at80);
}

TEST_F(MainWindowTest, IndicatorsFollowTheCheckBox) {
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  QTest::mouseClick(w.Panel4->chkIndicator, Qt::LeftButton);
  EXPECT_FALSE(w.World().Context().ShowIndicators);
  QTest::mouseClick(w.Panel4->chkIndicator, Qt::LeftButton);
  EXPECT_TRUE(w.World().Context().ShowIndicators);
}

TEST_F(MainWindowTest, SavesAPictureOfTheBox) {
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.btnSavePicture->text(), "Save Picture...");
  QTest::qWait(100);  // a few frames
  const QString path = QDir::temp().filePath(
      QStringLiteral("trelvo-test-box-%1.png").arg(QCoreApplication::applicationPid()));
  w.SavePicture(path);
  QImage saved(path);
  // Removed before the first assertion that can end the test, so a failure there leaves no file
  // behind; the image is already in memory.
  QFile::remove(path);
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.size(), w.dxdAnts->size());
  EXPECT_EQ(saved.pixel(2, saved.height() / 2) & 0xFFFFFF, 0x008000u);  // the floor's green
  EXPECT_THROW(w.SavePicture(QStringLiteral("/nonexistent-folder/box.png")), std::runtime_error);
}

TEST_F(MainWindowTest, AReleaseOfMoreThanTwentyThousandAntsIsConfirmedFirstAndAMillionIsTheMost) {
  // The counts sit around the limits: 20000 passes unasked, 20001 is asked about and accepted,
  // $F4240 is hexadecimal for 1,000,000 and is declined, and 1000001 is over the maximum and
  // releases nothing. Both memory figures fit about 1 KB an ant.
  struct Case {
    const char* typed;
    bool asked;
    QMessageBox::StandardButton answer;
    int32_t antsIn;
    const char* says;  // besides what was typed and the count
  };
  for (const Case& c :
       {Case{"20000", false, QMessageBox::NoButton, 20000, ""},
        Case{"$F4240", true, QMessageBox::No, 0, "about 1,024 MB of memory"},
        Case{"20001", true, QMessageBox::Yes, 20001, "about 20 MB"},
        Case{"1000001", true, QMessageBox::Ok, 0, "At most 1,000,000 can be released"}}) {
    SCOPED_TRACE(c.typed);
    TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.Panel4->edtNAnts->setText(QString::fromLatin1(c.typed));
    // Shared with the callback, so the string is still there when no box opens and the timer fires
    // only in the wait at the end.
    auto question = std::make_shared<QString>();
    // Armed before the click, because a box opened by the click keeps mouseClick from returning
    // until it is answered.
    QTimer::singleShot(50, [question, answer = c.answer] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        *question = box->text();
        // A box where none was expected has no such button: closed, and the question
        // that was asked fails the test below instead of a crash here.
        if (QAbstractButton* b = box->button(answer)) {
          b->click();
        } else {
          box->close();
        }
      }
    });
    QTest::mouseClick(w.btnDumb, Qt::LeftButton);
    EXPECT_EQ(w.World().AntsIn(), c.antsIn);
    EXPECT_EQ(w.World().Log().FTimerRunning, c.antsIn > 0);  // declining starts nothing
    if (c.asked) {
      EXPECT_TRUE(question->contains(QString::fromLatin1(c.typed))) << question->toStdString();
      // The typed text is turned into a number first, so for $F4240 the question must also show
      // 1,000,000, grouped as the locale does it.
      const int64_t count = TWorld::AntsToRelease(c.typed);
      EXPECT_TRUE(question->contains(QLocale().toString(static_cast<qlonglong>(count))))
          << question->toStdString();
      EXPECT_TRUE(
          question->contains(QString::fromLatin1(c.says).replace(",", QLocale().groupSeparator())))
          << question->toStdString();
    } else {
      EXPECT_TRUE(question->isEmpty());
      QTest::qWait(100);  // a box would have been answered by now
    }
  }
}
