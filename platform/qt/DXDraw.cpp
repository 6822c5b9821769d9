/*
 * Keeps a back surface, image_, and a copy of what was last sent to the screen, shown_. A frame
 * runs Fill, drawing through the canvas, then Flip, which compares the touched tiles of both
 * images and asks Qt to repaint those that differ; paintEvent then copies from image_. Flip also
 * remembers the drawn tiles so that the next Fill can clear just those. A resize replaces both
 * images and drops this tile history.
 */
#include "platform/qt/DXDraw.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

TDXDraw::TDXDraw(QWidget* parent) : QWidget(parent), canvas_(&image_) {
  // paintEvent covers its whole area, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  // Move events then arrive only while a button is held.
  setMouseTracking(false);
}

TDXDraw::~TDXDraw() {
  Finalize();
}

bool TDXDraw::CanDraw() const {
  return initialized_ && !finalized_ && !image_.isNull();
}

// Relies on Flip having run since the last drawing, because previous_ is updated there.
void TDXDraw::Fill(uint32_t rawValue) {
  if (image_.isNull()) return;
  const uint32_t pixel = 0xFF000000u | (rawValue & 0x00FFFFFFu);
  canvas_.Release();
  canvas_.ClearDirty();
  const size_t tiles = static_cast<size_t>(tilesAcross()) * tilesDown();
  const size_t marked = static_cast<size_t>(std::count(previous_.begin(), previous_.end(), 1));
  // At 800 x 600 there are 25 x 19 = 475 tiles: 237 marked tiles are cleared singly, 238 cause a
  // full fill.
  if (!wholeFilled_ || pixel != lastFill_ || previous_.size() != tiles || marked * 2 > tiles) {
    image_.fill(pixel);  // most of the area: one pass over all of it is cheaper
    // Every tile may have changed, so Flip has to compare them all.
    erased_.assign(tiles, 1);
  } else {
    // Each pixel drawn on last frame is cleared once, in runs of whole tiles.
    uint32_t* bits = reinterpret_cast<uint32_t*>(image_.bits());
    const qsizetype stride = image_.bytesPerLine() / 4;
    for (const QRect& r : runsOf(previous_)) {
      for (int y = r.top(); y <= r.bottom(); ++y) {
        uint32_t* row = bits + y * stride;
        std::fill(row + r.left(), row + r.right() + 1, pixel);
      }
    }
    erased_ = previous_;
  }
  lastFill_ = pixel;
  wholeFilled_ = true;
}

void TDXDraw::Flip() {
  ++flips_;
  // The screen gets whole tiles: a few large rectangles travel better than many small.
  const std::vector<uint8_t> drawn = tilesOf(canvas_.Dirty());
  canvas_.ClearDirty();
  std::vector<uint8_t> tiles = drawn;
  const int across = tilesAcross();
  for (size_t i = 0; i < tiles.size(); ++i) {
    // A tile needs comparing if it was drawn on or cleared. With no entry in erased_, as after a
    // resize without a Fill, it is compared too.
    if (!(tiles[i] | (i < erased_.size() ? erased_[i] : 1))) continue;
    // Keep only the tiles that differ from what the screen already has.
    const QRect tile = QRect(static_cast<int>(i % across) * kTile,
                             static_cast<int>(i / across) * kTile, kTile, kTile) &
                       image_.rect();
    bool changed = false;
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
      const uint32_t* now =
          reinterpret_cast<const uint32_t*>(image_.constScanLine(y)) + tile.left();
      uint32_t* was = reinterpret_cast<uint32_t*>(shown_.scanLine(y)) + tile.left();
      // Copying the differing rows here keeps shown_ equal to what the coming repaint will show.
      if (std::memcmp(now, was, static_cast<size_t>(tile.width()) * 4) != 0) {
        std::memcpy(was, now, static_cast<size_t>(tile.width()) * 4);
        changed = true;
      }
    }
    tiles[i] = changed;
  }
  QRegion region;
  for (const QRect& r : runsOf(tiles)) region += r;
  if (!region.isEmpty()) update(region);
  // Remembers the drawn tiles, not the changed ones: a tile redrawn identically changes nothing on
  // screen but still has to be cleared by the next Fill.
  previous_ = drawn;
  erased_.assign(previous_.size(), 0);
}

// Has no bounds check, so the rectangles must already lie inside the image. A rectangle covering x
// 30 to 33 marks tile columns 0 and 1.
std::vector<uint8_t> TDXDraw::tilesOf(const std::vector<QRect>& rects) const {
  const int across = tilesAcross();
  std::vector<uint8_t> tiles(static_cast<size_t>(across) * tilesDown(), 0);
  for (const QRect& r : rects) {
    for (int ty = r.top() / kTile; ty <= r.bottom() / kTile; ++ty) {
      for (int tx = r.left() / kTile; tx <= r.right() / kTile; ++tx)
        tiles[static_cast<size_t>(ty) * across + tx] = 1;
    }
  }
  return tiles;
}

std::vector<QRect> TDXDraw::runsOf(const std::vector<uint8_t>& tiles) const {
  std::vector<QRect> runs;
  const int across = tilesAcross();
  const int down = tilesDown();
  // A list made for another size, such as the emptied previous_ after a resize, yields no runs.
  if (tiles.size() != static_cast<size_t>(across) * down) return runs;
  for (int ty = 0; ty < down; ++ty) {
    int tx = 0;
    while (tx < across) {
      if (!tiles[static_cast<size_t>(ty) * across + tx]) {
        ++tx;
        continue;
      }
      const int first = tx;
      while (tx < across && tiles[static_cast<size_t>(ty) * across + tx]) ++tx;
      // Edge tiles are cut to the image: at height 600 the last row starts at 576 and is 24 pixels
      // high.
      runs.push_back(QRect(first * kTile, ty * kTile, (tx - first) * kTile, kTile) & image_.rect());
    }
  }
  return runs;
}

void TDXDraw::Finalize() {
  if (finalized_) return;
  // Set before the signal, so a handler that calls back finds CanDraw false and a second Finalize
  // does nothing. The destructor's call therefore repeats no signal.
  finalized_ = true;
  canvas_.Release();
  if (initialized_) emit OnFinalize();
}

void TDXDraw::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  if (image_.isNull()) {
    p.fillRect(rect(), QColor(0, 128, 0));
  } else {
    const QRect r = event->rect();
    // Image and widget have the same size, so one rectangle serves as source and target.
    p.drawImage(r.topLeft(), image_, r);
  }
}

void TDXDraw::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  canvas_.Release();
  // The back surface always has the control's size; the next frame redraws all of it.
  image_ = width() > 0 && height() > 0 ? QImage(width(), height(), QImage::Format_RGB32) : QImage();
  if (!image_.isNull()) image_.fill(0xFF008000u);
  // A deep copy, so that drawing on image_ leaves the comparison image alone.
  shown_ = image_.copy();
  wholeFilled_ = false;
  previous_.clear();
  erased_.clear();
  canvas_.SetImage(&image_);
  // Comes last, so a handler already finds the new surface in place.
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
