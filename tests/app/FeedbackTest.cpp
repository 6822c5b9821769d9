// What the window tells the user: where a save went, what a field takes, what the slider
// is set to, and records shown whole.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/FormMain.h"
#include "eventlog/FormEventLog.h"

TEST(Feedback, SavesSayWhereTheyWent) {
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("trelvo.ini"));
  TfrmMain w(ini);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // Typed into the preset list's edit field without choosing an entry; the same text must come
  // back in the message.
  w.Panel4->cbxPreset->setEditText(QStringLiteral("slow2"));
  QTest::mouseClick(w.Panel4->Button1, Qt::LeftButton);
  EXPECT_EQ(w.StatusBar1->currentMessage(),
            QStringLiteral("Saved preset \"slow2\" to %1").arg(ini));
  const QString picture = dir.filePath(QStringLiteral("box.png"));
  w.SavePicture(picture);
  EXPECT_EQ(w.StatusBar1->currentMessage(), "Saved the picture to " + picture);

  TfrmEventLog log;
  const TRecordLines records = {"0,ant_12141,I,1,480000,456.1", "16,ant_2,I,2,480000,456.1"};
  // Runs while ShowLog is blocking, so the status line and column widths are read from the open
  // window. The close comes last and lets ShowLog return.
  QTimer::singleShot(50, [&] {
    const QString csv = dir.filePath(QStringLiteral("events.csv"));
    log.SaveCsv(csv);
    EXPECT_EQ(log.StatusLine->text(), "Saved 2 records to " + csv);
    // The id column is wide enough for the longest id, and no column below its design.
    const QFontMetrics fm(log.lvwLog->font());
    // Measured in the table's own font, so the check holds whatever font the platform supplies.
    EXPECT_GE(log.lvwLog->columnWidth(1), fm.horizontalAdvance(QStringLiteral("ant_12141")));
    for (int i = 0; i < 6; ++i)
      EXPECT_GE(log.lvwLog->columnWidth(i), TfrmEventLog::kMinColumnWidths[i]);
    log.close();
  });
  log.ShowLog(records);
}

// Each typed value lies outside its range and must end at the nearest bound: 9999 becomes 150, 500
// becomes 360 and 0 becomes 1.
TEST(Feedback, EveryFieldShowsItsRangeAndLimitsWhatIsTypedAlike) {
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  struct Case {
    TSpinField* field;
    const char* typed;
    int16_t read;
    const char* tip;
  };
  for (const Case& c :
       {Case{w.Panel4->updWalkBeforePause, "9999", 150, "Walk before pause: 1 to 150 px"},
        Case{w.Panel4->updDirection, "500", 360, "Ant Direction Max Variance: 0 to 360 degrees"},
        Case{w.Panel4->updPherDuration, "0", 1, "Pheromone Duration: 1 to 120 s"}}) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(c.field->Edit()->toolTip(), QString::fromLatin1(c.tip));
    c.field->Edit()->setFocus();
    // Selecting the old text makes the typed digits replace it; otherwise they would be added to
    // it.
    c.field->Edit()->selectAll();
    QTest::keyClicks(c.field->Edit(), c.typed);
    w.Panel4->edtNAnts->setFocus();  // leaving the field reads it
    QApplication::processEvents();
    EXPECT_EQ(c.field->Read(), c.read);
    // The field must also show the limited value, so that what the user sees and what Read returns
    // agree.
    EXPECT_EQ(c.field->Edit()->text(), QString::number(c.read));
  }
  // The slider says what it is set to.
  w.Panel4->barSpeed->setValue(120);
  EXPECT_EQ(w.Panel4->lblSpeed->text(), "120 px/s");
  EXPECT_EQ(w.Panel4->barSpeed->toolTip(), "Speed: 20 to 500 px/s");
}

TEST(Feedback, AnOpenedScenarioShowsNoPresetNameForItsValues) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("s.json"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"width": 300, "height": 200, "frames": 5, "parameters": {"speed": 77}})");
  // Closing writes out the buffered text; OpenScenario opens the file by its path and would
  // otherwise find it incomplete.
  file.close();
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // Establishes that a preset name was shown before, so the empty text afterwards is a change made
  // by opening the scenario.
  ASSERT_EQ(w.Panel4->cbxPreset->currentText(), "Default");
  w.OpenScenario(path);
  EXPECT_EQ(w.Panel4->barSpeed->value(), 77);
  EXPECT_EQ(w.Panel4->cbxPreset->currentText(), "");
  EXPECT_EQ(w.StatusBar1->currentMessage(), "Playing scenario " + path);
  // The panel stays at the window's left edge.
  EXPECT_EQ(w.Panel4Scroll->mapTo(&w, QPoint(0, 0)).x(), 0);
}
