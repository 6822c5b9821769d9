#include "platform/qt/DXDraw.h"

#include <QMouseEvent>
#include <QPainter>

TDXDraw::TDXDraw(QWidget* parent) : QWidget(parent), canvas_(&image_) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(false);
}

TDXDraw::~TDXDraw() { Finalize(); }

bool TDXDraw::CanDraw() const { return initialized_ && !finalized_ && !image_.isNull(); }

void TDXDraw::Fill(uint32_t rawValue) {
  if (!image_.isNull()) image_.fill(0xFF000000u | (rawValue & 0x00FFFFFFu));
}

void TDXDraw::Flip() { update(); }

void TDXDraw::Finalize() {
  if (finalized_) return;
  finalized_ = true;
  canvas_.Release();
  if (initialized_) emit OnFinalize();
}

void TDXDraw::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (image_.isNull()) {
    p.fillRect(rect(), QColor(0, 128, 0));
  } else {
    p.drawImage(0, 0, image_);
  }
}

void TDXDraw::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  canvas_.Release();
  // The back surface always has the control's size; the next frame redraws all of it.
  image_ = width() > 0 && height() > 0 ? QImage(width(), height(), QImage::Format_RGB32) : QImage();
  if (!image_.isNull()) image_.fill(0xFF008000u);
  canvas_.SetImage(&image_);
  emit OnResize();
}

void TDXDraw::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!initialized_ && !finalized_) {
    initialized_ = true;
    emit OnInitialize();
  }
}

void TDXDraw::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit OnMouseDown(p.x(), p.y());
}

void TDXDraw::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit OnMouseMove(p.x(), p.y());
}

void TDXDraw::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit OnMouseUp(p.x(), p.y());
}
