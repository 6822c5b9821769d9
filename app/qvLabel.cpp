/*
 * Draws a link-like label whose colour follows the mouse: enter and leave flip one flag and ask
 * for a repaint, and the paint handler picks the colour from that flag.
 */
#include "app/qvLabel.h"

#include <QMouseEvent>
#include <QPainter>

TqvHyperLabel::TqvHyperLabel(QWidget* owner) : QLabel(owner) {
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  setCursor(Qt::PointingHandCursor);
}

void TqvHyperLabel::SetRegularColor(TColor c) {
  regularColor_ = c;
  update();
}

void TqvHyperLabel::SetHyperColor(TColor c) {
  hyperColor_ = c;
  update();
}

void TqvHyperLabel::enterEvent(QEnterEvent*) {
  FMouseOver = true;
  update();
}

void TqvHyperLabel::leaveEvent(QEvent*) {
  FMouseOver = false;
  update();
}

void TqvHyperLabel::paintEvent(QPaintEvent*) {
  // The colour comes from the mouse state at every paint, whatever the palette says.
  QPainter p(this);
  const TColor c = CurrentColor();
  p.setPen(QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
  p.setFont(font());
  p.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

void TqvHyperLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Qt delivers the release to the label that took the press, even outside it, so a press dragged
  // off and let go elsewhere emits nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit OnClick();
}
