/*
 * Turns arrow clicks, key presses and wheel turns into steps on one model, and passes typed text
 * to it as well. The model's callbacks then refresh the edit and emit the field's signals. One
 * event filter, installed on the edit, the up-down and its two buttons, catches the keys, the
 * wheel and the loss of focus.
 */
#include "platform/qt/SpinField.h"

#include <QKeyEvent>
#include <QWheelEvent>

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    // Clicking an arrow leaves the keyboard focus in the edit, so it causes no FocusOut there.
    b->setFocusPolicy(Qt::NoFocus);
  }
  connect(up_, &QToolButton::clicked, this, [this] { emit Step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { emit Step(-1); });
}

void TUpDown::resizeEvent(QResizeEvent*) {
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}

TSpinField::TSpinField(QWidget* parent, int16_t min, int16_t max, int16_t position)
    : QObject(parent),
      model_(min, max, position),
      edit_(new QLineEdit(parent)),
      updown_(new TUpDown(parent)) {
  edit_->setText(QString::fromStdString(model_.Text()));
  model_.OnChanging = [this] { emit OnChanging(); };
  model_.OnTextChange = [this] {
    const QString text = QString::fromStdString(model_.Text());
    // When the edit already shows this text, setText is skipped: it would move the cursor to the
    // end and clear the undo history.
    if (edit_->text() != text) edit_->setText(text);
    emit OnChange();
  };
  // textEdited, unlike textChanged, does not fire for setText, so the callback above cannot loop
  // back into the model.
  connect(edit_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.SetText(text.toStdString()); });
  connect(updown_, &TUpDown::Step, this, [this](int delta) { model_.StepBy(delta); });
  edit_->installEventFilter(this);
  updown_->installEventFilter(this);
  for (QToolButton* b : {updown_->UpButton(), updown_->DownButton()}) b->installEventFilter(this);
}

bool TSpinField::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      if (watched != edit_) break;
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key != Qt::Key_Up && key != Qt::Key_Down) break;
      model_.StepBy(key == Qt::Key_Up ? 1 : -1);
      return true;
    }
    case QEvent::Wheel: {
      // A notch is 15 degrees; finer wheels add up to one.
      wheelAngle_ += static_cast<QWheelEvent*>(event)->angleDelta().y();
      // Division truncates towards zero and the rest is kept: 50 then 80 make 130, one step with
      // 10 left; -130 gives -1 and -10.
      const int steps = wheelAngle_ / 120;
      wheelAngle_ -= steps * 120;
      if (steps != 0) model_.StepBy(steps);
      return true;
    }
    case QEvent::FocusOut:
      if (watched == edit_) model_.ShowPosition();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
