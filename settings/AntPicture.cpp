#include "settings/AntPicture.h"

#include <QPainter>
#include <QPainterPath>

namespace {

/// Draws the ant into a box 23 wide and 32 high, head at the top.
void paintAnt(QPainter& p) {
  const QColor body(60, 30, 10);
  p.setRenderHint(QPainter::Antialiasing, true);
  QPen leg(body, 1.2);
  p.setPen(leg);
  // Three legs a side from the thorax, bent backward; two antennae.
  const double yThorax[3] = {12.5, 14.5, 16.5};
  const double footY[3] = {7.5, 16.0, 25.5};
  for (int i = 0; i < 3; ++i) {
    p.drawLine(QPointF(11.5, yThorax[i]), QPointF(5.0, yThorax[i] - 1.0 + i));
    p.drawLine(QPointF(5.0, yThorax[i] - 1.0 + i), QPointF(1.5, footY[i]));
    p.drawLine(QPointF(11.5, yThorax[i]), QPointF(18.0, yThorax[i] - 1.0 + i));
    p.drawLine(QPointF(18.0, yThorax[i] - 1.0 + i), QPointF(21.5, footY[i]));
  }
  p.drawLine(QPointF(10.5, 4.0), QPointF(7.0, 0.5));
  p.drawLine(QPointF(12.5, 4.0), QPointF(16.0, 0.5));
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  p.drawEllipse(QRectF(8.5, 2.5, 6.0, 6.0));    // head
  p.drawEllipse(QRectF(9.0, 9.0, 5.0, 9.0));    // thorax
  p.drawEllipse(QRectF(7.0, 17.5, 9.0, 13.5));  // abdomen
}

}  // namespace

QImage AntPicture() {
  QImage img(23, 32, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  paintAnt(p);
  return img;
}

QImage AntIconImage(int size) {
  QImage img(size, size, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.scale(size / 32.0, size / 32.0);  // drawn at each size, not scaled from one picture
  p.translate(4.5, 0);
  paintAnt(p);
  p.end();
  return img;
}

const std::vector<int>& AntIconSizes() {
  static const std::vector<int> sizes = {16, 24, 32, 48, 64, 128, 256};
  return sizes;
}

QIcon AntIcon() {
  QIcon icon;
  for (const int size : AntIconSizes()) icon.addPixmap(QPixmap::fromImage(AntIconImage(size)));
  return icon;
}
