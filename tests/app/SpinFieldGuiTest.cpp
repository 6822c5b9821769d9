#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include "app/FormMain.h"
#include "sim/model/objAnts.h"

namespace {

/// Turns the mouse wheel over a widget by `notches` (up is positive).
void wheel(QWidget* over, int notches) {
  const QPointF at(over->width() / 2.0, over->height() / 2.0);
  QWheelEvent event(at, over->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(over, &event);
}

class SpinFieldGui : public ::testing::Test {
 protected:
  SpinFieldGui() = default;
};

}  // namespace

TEST_F(SpinFieldGui, KeysAndTheWheelStepItAndLeavingItShowsTheValueInForce) {
  TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  TSpinField* radius = w.Panel4->updSensorialRadius;  // 1 to 150, 45 at start
  QTest::mouseClick(radius->Edit(), Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), radius->Edit());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  EXPECT_EQ(radius->Edit()->text(), "47");
  wheel(radius->UpDown()->DownButton(), -3);
  EXPECT_EQ(radius->Edit()->text(), "44");
  wheel(radius->Edit(), 1);
  EXPECT_EQ(radius->Edit()->text(), "45");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(radius->Edit()->text(), "44");
  // Past the top: the arrows stop there.
  for (int i = 0; i < 120; ++i) wheel(radius->Edit(), 1);
  EXPECT_EQ(radius->Edit()->text(), "150");
  wheel(radius->Edit(), -106);
  EXPECT_EQ(radius->Edit()->text(), "44");

  // A number out of range is limited to it, as in the direction field; once the field is
  // left it shows what is.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), "999");
  EXPECT_EQ(radius->Edit()->text(), "999");
  QTest::mouseClick(w.Panel4->edtNAnts, Qt::LeftButton);
  EXPECT_EQ(radius->Edit()->text(), "150");
  QTest::mouseClick(w.btnDumb, Qt::LeftButton);
  ASSERT_EQ(w.World().Objects().Count(), 1u);
  EXPECT_EQ(static_cast<TAnt*>(w.World().Objects()[0])->FSensorialRadius, 150);
  EXPECT_EQ(radius->Edit()->toolTip(), "Sensorial Radius: 1 to 150 px");
  QTest::keyClick(radius->Edit(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(radius->Edit(), "44");
  QTest::mouseClick(w.Panel4->edtNAnts, Qt::LeftButton);

  // The direction field steps its picture's value too.
  wheel(w.Panel4->updDirection->Edit(), 2);
  EXPECT_EQ(w.Panel4->updDirection->Model().Position(), 82);
}
