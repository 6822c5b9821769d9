#include "platform/qt/DXDraw.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <thread>

TDXDraw::TDXDraw(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(false);
  surface_.OnShown = [this](const QRegion& region) { update(region); };
  // The drawing thread finishes a frame: it is shown as soon as this thread is free.
  surface_.OnReady = [this] {
    QMetaObject::invokeMethod(
        this, [this] { surface_.ShowReady(); }, Qt::QueuedConnection);
  };
  surface_.SetDrawAside(std::thread::hardware_concurrency() > 1);
}

TDXDraw::~TDXDraw() {
  Finalize();
  // No frame may be drawn, or announced, once the widget is going.
  surface_.SetDrawAside(false);
}

bool TDXDraw::CanDraw() const {
  return initialized_ && !finalized_ && surface_.CanDraw();
}

void TDXDraw::Flip() {
  ++flips_;
  surface_.Flip();
}

void TDXDraw::Finalize() {
  if (finalized_) return;
  finalized_ = true;
  surface_.Finish();
  if (initialized_) emit OnFinalize();
}

void TDXDraw::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  if (!surface_.CanDraw()) {
    p.fillRect(rect(), QColor(0, 128, 0));
  } else {
    surface_.PaintShown(p, event->rect());
  }
}

void TDXDraw::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The back surface always has the control's size, at the screen's whole pixels per
  // unit (2 at a scale factor of 2; 1.25 draws at 1 and leaves the rest to the window
  // system); the next frame redraws all of it.
  surface_.Resize(width(), height(), std::max(1, static_cast<int>(devicePixelRatioF() + 0.01)));
  emit OnResize();
}

void TDXDraw::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Hiding and showing the widget again does not initialise it twice.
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
