#include "platform/qt/SpinField.h"

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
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
    if (edit_->text() != text) edit_->setText(text);
    emit OnChange();
  };
  connect(edit_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.SetText(text.toStdString()); });
  connect(updown_, &TUpDown::Step, this, [this](int delta) { model_.StepBy(delta); });
}
