/*
 * Checks that the preset chooser, the panel and the ini file keep in step. Each test opens the
 * window on a trelvo.ini in its own TTempDir; the file may be absent, hand-written or left by an
 * earlier window. A section of the file is a preset, listed after the built-in Default. Typing a
 * name only prepares a save, while picking an entry loads its values into the panel. Bad names and
 * failed reads or writes raise modal boxes, so CaptureNextErrorBox is called before the step that
 * causes one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "app/FormMain.h"
#include "platform/IniFile.h"
#include "sim/model/objAnts.h"
#include "support/TempDir.h"

class PresetsGui : public ::testing::Test {
 protected:
  PresetsGui() = default;
  QString File() const { return QString::fromStdString(dir.File("trelvo.ini")); }
  static void Pick(TfrmMain& w, const QString& name) {
    // findText matches the whole text and its letter case by default, so "DEFAULT" and "Default"
    // are different entries.
    const int i = w.Panel4->cbxPreset->findText(name);
    ASSERT_GE(i, 0) << name.toStdString();
    w.Panel4->cbxPreset->setCurrentIndex(i);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so it is
    // emitted here by hand.
    emit w.Panel4->cbxPreset->activated(i);
  }
  static void Type(TfrmMain& w, const QString& text) {
    QLineEdit* e = w.Panel4->cbxPreset->lineEdit();
    e->selectAll();
    QTest::keyClicks(e, text);
  }
  TTempDir dir;
};

namespace {

/// The text of the next error box, which it then closes.
std::shared_ptr<QString> CaptureNextErrorBox() {
  auto text = std::make_shared<QString>();
  // The timer fires inside the box's own event loop, while the step that raised the box is still
  // blocked. It looks just once: with no box open at that moment, the shared string stays empty.
  QTimer::singleShot(50, [text] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      *text = box->text();
      box->accept();
    }
  });
  return text;
}

}  // namespace

TEST_F(PresetsGui, WithoutAFileOnlyDefaultIsListed) {
  TfrmMain w(File());
  EXPECT_EQ(w.Panel4->cbxPreset->count(), 1);
  EXPECT_EQ(w.Panel4->cbxPreset->currentText(), "Default");
}

TEST_F(PresetsGui, SavedValuesComeBackAfterARestart) {
  {
    TfrmMain w(File());
    w.Panel4->barSpeed->setValue(200);
    w.Panel4->updDirection->Edit()->selectAll();
    QTest::keyClicks(w.Panel4->updDirection->Edit(), "120");
    w.Panel4->chkOnlyStopped->setChecked(true);
    Type(w, "fast");
    QTest::mouseClick(w.Panel4->Button1, Qt::LeftButton);
    EXPECT_EQ(w.Panel4->cbxPreset->count(), 2);
  }
  TfrmMain w(File());
  ASSERT_EQ(w.Panel4->cbxPreset->count(), 2);
  EXPECT_EQ(w.Panel4->barSpeed->value(), 50);  // the built-in defaults at start
  Pick(w, "fast");
  EXPECT_EQ(w.Panel4->barSpeed->value(), 200);
  EXPECT_EQ(w.Panel4->updDirection->Edit()->text(), "120");
  EXPECT_TRUE(w.Panel4->chkOnlyStopped->isChecked());
  Pick(w, "Default");
  EXPECT_EQ(w.Panel4->barSpeed->value(), 50);
  EXPECT_EQ(w.Panel4->updDirection->Edit()->text(), "80");
}

TEST_F(PresetsGui, AHandWrittenFileIsReadAsTheChooserWould) {
  WriteText(dir.File("trelvo.ini"),
            "; my presets\n[wild]\nspeed=1000\nant_direction=400\nfollow_pher=yes\nstochastic=0\n"
            "pheromone_duration=$10\n[DEFAULT]\nspeed=20\n[Slow]\nspeed=5\n");
  TfrmMain w(File());
  ASSERT_EQ(w.Panel4->cbxPreset->count(), 4);
  EXPECT_EQ(w.Panel4->cbxPreset->itemText(1), "wild");
  Pick(w, "wild");
  // Values outside a range are limited to it: speed 1000 becomes 500, direction 400 becomes 360
  // and, further down, speed 5 becomes 20. $10 is hexadecimal for 16.
  EXPECT_EQ(w.Panel4->barSpeed->value(), 500);
  EXPECT_EQ(w.Panel4->updDirection->Edit()->text(), "360");
  EXPECT_EQ(w.Panel4->updPherDuration->Edit()->text(), "16");
  EXPECT_TRUE(w.Panel4->chkFollowsPher->isChecked());
  EXPECT_FALSE(w.Panel4->chkStochastic->isChecked());
  EXPECT_TRUE(w.Panel4->chkDropFollow->isChecked());  // missing keys read as checked
  EXPECT_TRUE(w.Panel4->chkOnlyStopped->isChecked());
  Pick(w, "Slow");
  EXPECT_EQ(w.Panel4->barSpeed->value(), 20);
  Pick(
      w,
      "DEFAULT");  // a section named Default is listed, but choosing it applies the built-in preset
  // 50 tells the built-in preset apart from the section, whose speed is 20, and from Slow, which
  // left the slider at 20.
  EXPECT_EQ(w.Panel4->barSpeed->value(), 50);
  EXPECT_FALSE(w.Panel4->chkDropFollow->isChecked());
}

TEST_F(PresetsGui, SaveRefusesEmptyAndDefaultNamesAndIgnoresLetterCase) {
  TfrmMain w(File());
  for (const char* name : {"", "default", "DeFaUlT"}) {
    w.Panel4->cbxPreset->setEditText(name);
    w.Button1Click();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("trelvo.ini")));
  Type(w, "Fast");
  QTest::keyClick(w.Panel4->cbxPreset, Qt::Key_Return);  // Enter saves too
  ASSERT_EQ(w.Panel4->cbxPreset->count(), 2);
  w.Panel4->barSpeed->setValue(99);
  Type(w, "FAST");
  w.Button1Click();
  // FAST finds the section Fast and overwrites it: no second entry appears and the first spelling
  // stays.
  EXPECT_EQ(w.Panel4->cbxPreset->count(), 2);
  EXPECT_EQ(w.Panel4->cbxPreset->currentText(), "Fast");
  EXPECT_EQ(TIniFile(dir.File("trelvo.ini")).ReadInteger("fast", "speed", 0), 99);
  EXPECT_EQ(TIniFile(dir.File("trelvo.ini")).ReadSections(), std::vector<std::string>{"Fast"});
}

TEST_F(PresetsGui, TypingANameAppliesNothingPickingDefaultAppliesTheBuiltInPreset) {
  TfrmMain w(File());
  w.Panel4->barSpeed->setValue(300);
  // A name that passes through "default" on its way: the panel keeps the user's values,
  // and they are what is saved.
  Type(w, "defaults");
  // After the seventh key the text reads "default"; had that applied the preset, the slider would
  // be at 50.
  EXPECT_EQ(w.Panel4->barSpeed->value(), 300);
  QTest::keyClick(w.Panel4->cbxPreset, Qt::Key_Return);
  EXPECT_EQ(TIniFile(File().toStdString()).ReadInteger("defaults", "speed", 0), 300);
  // Picked from the list, "Default" applies the built-in values.
  w.Panel4->cbxPreset->setCurrentIndex(0);
  emit w.Panel4->cbxPreset->activated(0);
  EXPECT_EQ(w.Panel4->barSpeed->value(), 50);
}

TEST_F(PresetsGui, AFailedSaveIsReportedAndChangesNothing) {
  namespace fs = std::filesystem;
  WriteText(dir.File("trelvo.ini"), "[keep]\nspeed=77\n");
  fs::permissions(dir.File("trelvo.ini"),
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  // Without write permission on the folder, no new file can be created in it or renamed into it.
  fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  TfrmMain w(File());
  Type(w, "new");
  const auto text = CaptureNextErrorBox();
  {
    // Permission bits do not hold root back, hence this scope around the save. The window has read
    // the file before it, and the checks come after it.
    TUnprivileged asUser;
    QTest::mouseClick(w.Panel4->Button1, Qt::LeftButton);
  }
  EXPECT_EQ(*text, "Unable to write to " + File() + ": Permission denied.");
  EXPECT_EQ(w.Panel4->cbxPreset->count(), 2);
  EXPECT_EQ(ReadText(dir.File("trelvo.ini")), "[keep]\nspeed=77\n");
}

TEST_F(PresetsGui, ABadNameIsReportedAndNothingIsWritten) {
  TfrmMain w(File());
  Type(w, "a]b");
  const auto text = CaptureNextErrorBox();
  QTest::mouseClick(w.Panel4->Button1, Qt::LeftButton);
  EXPECT_TRUE(text->startsWith("A preset name cannot"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("trelvo.ini")));
  EXPECT_EQ(w.Panel4->cbxPreset->count(), 1);
}

TEST_F(PresetsGui, EnterTypedIntoTheChooserSavesOrReportsABadName) {
  struct Case {
    const char* typed;
    bool saved;
  };
  for (const Case& c : {Case{"slow2", true}, Case{" x", false}}) {
    SCOPED_TRACE(c.typed);
    // Both cases share one folder, so a file saved by the first would spoil the check that the
    // second writes nothing.
    std::filesystem::remove(dir.File("trelvo.ini"));
    TfrmMain w(File());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Clicking into the chooser's text, then typing: keys go where the focus is.
    QTest::mouseClick(w.Panel4->cbxPreset->lineEdit(), Qt::LeftButton);
    // The chooser is the focus proxy of its line edit, so a click into the text gives the focus to
    // the combo box, which passes the keys on.
    ASSERT_EQ(QApplication::focusWidget(), w.Panel4->cbxPreset);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.typed));
    const auto text = CaptureNextErrorBox();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Longer than the capture's 50 ms, so for the saved name an empty text means that no box was
    // open when it looked.
    QTest::qWait(100);
    if (c.saved) {
      EXPECT_TRUE(text->isEmpty());
      EXPECT_EQ(TIniFile(dir.File("trelvo.ini")).ReadSections(), std::vector<std::string>{c.typed});
      EXPECT_EQ(w.Panel4->cbxPreset->count(), 2);
    } else {
      EXPECT_TRUE(text->startsWith("A preset name cannot")) << text->toStdString();
      EXPECT_FALSE(std::filesystem::exists(dir.File("trelvo.ini")));
      EXPECT_EQ(w.Panel4->cbxPreset->count(), 1);
    }
  }
}

TEST_F(PresetsGui, AFileTooLargeToReadOpensTheWindowWithTheBuiltInPresetAndSaysWhy) {
  // The semicolons alone fill the limit and the section in front goes past it. That section is
  // well formed, so its absence from the list shows that nothing was taken from it.
  WriteText(dir.File("trelvo.ini"), "[big]\nspeed=99\n" + std::string(kMaxIniBytes, ';'));
  const auto text = CaptureNextErrorBox();
  TfrmMain w(File());
  QTest::qWait(200);
  EXPECT_EQ(*text, "Unable to read " + File() + ": is larger than 16 MiB.");
  EXPECT_EQ(w.Panel4->cbxPreset->count(), 1);
  EXPECT_EQ(w.Panel4->barSpeed->value(), 50);
}
