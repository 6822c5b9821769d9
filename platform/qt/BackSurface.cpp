#include "platform/qt/BackSurface.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

namespace {
// The floor's green, shown before the first frame.
constexpr uint32_t kFirstFill = 0xFF008000u;
}  // namespace

TBackSurface::TBackSurface() : canvas_(&back_.image) {}

TBackSurface::~TBackSurface() {
  SetDrawAside(false);
}

void TBackSurface::Resize(int32_t w, int32_t h, int scale) {
  Finish();
  canvas_.Release();
  scale_ = std::max(scale, 1);
  logicalWidth_ = std::max(w, 0);
  logicalHeight_ = std::max(h, 0);
  width_ = logicalWidth_ * scale_;
  height_ = logicalHeight_ * scale_;
  canvas_.SetScale(scale_);
  QImage image =
      width_ > 0 && height_ > 0 ? QImage(width_, height_, QImage::Format_RGB32) : QImage();
  if (!image.isNull()) image.fill(kFirstFill);
  // Both hold the first fill; the next frame fills its whole image.
  back_ = TBuffer{image, kFirstFill, false, {}};
  {
    std::lock_guard<std::mutex> lock(frontMutex_);
    front_ = TBuffer{image.copy(), kFirstFill, false, {}};
  }
  canvas_.SetImage(&back_.image);
  canvas_.ClearDirty();
  recording_.Clear();
  recordedFill_ = false;
}

void TBackSurface::SetDrawAside(bool aside) {
  if (aside == aside_) return;
  if (aside) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = false;
    }
    thread_ = std::thread([this] { drawLoop(); });
    aside_ = true;
    return;
  }
  // The frame recorded since the last flip is still to come: it is drawn here.
  Finish();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
  aside_ = false;
}

TCanvas& TBackSurface::Canvas() {
  return recording_;
}

// The frame is painted at the flip, from its recording.
void TBackSurface::ReleaseCanvas() {}

void TBackSurface::Fill(uint32_t rawValue) {
  recordedFill_ = true;
  recordedPixel_ = 0xFF000000u | (rawValue & 0x00FFFFFFu);
  recording_.Clear();  // a fill covers whatever was recorded before it
}

QRegion TBackSurface::paint(const TDrawList& frame, bool fill, uint32_t pixel) {
  if (fill) clearFor(pixel);
  frame.ReplayShown(canvas_);
  return present();
}

void TBackSurface::clearFor(uint32_t pixel) {
  if (back_.image.isNull()) return;
  canvas_.Release();
  canvas_.ClearDirty();
  const size_t tiles = static_cast<size_t>(tilesAcross()) * tilesDown();
  const std::vector<uint8_t>& drawn = back_.drawn;
  const size_t marked = static_cast<size_t>(std::count(drawn.begin(), drawn.end(), 1));
  if (!back_.filled || pixel != back_.fill || drawn.size() != tiles || marked * 2 > tiles) {
    back_.image.fill(pixel);  // most of the area: one pass over all of it is cheaper
  } else {
    // Each pixel its last frame drew on is cleared once, in runs of whole tiles.
    uint32_t* bits = reinterpret_cast<uint32_t*>(back_.image.bits());
    const qsizetype stride = back_.image.bytesPerLine() / 4;
    for (const QRect& r : runsOf(drawn)) {
      for (int y = r.top(); y <= r.bottom(); ++y) {
        uint32_t* row = bits + y * stride;
        std::fill(row + r.left(), row + r.right() + 1, pixel);
      }
    }
  }
  back_.fill = pixel;
  back_.filled = true;
  back_.drawn.assign(tiles, 0);
}

QRect TBackSurface::tileRect(size_t i) const {
  const int across = tilesAcross();
  return QRect(static_cast<int>(i % across) * kTile, static_cast<int>(i / across) * kTile, kTile,
               kTile) &
         QRect(0, 0, width_, height_);
}

QRegion TBackSurface::present() {
  canvas_.Release();
  back_.drawn = tilesOf(canvas_.Dirty());
  canvas_.ClearDirty();
  const size_t tiles = back_.drawn.size();
  // Where the new frame may differ from the front: what either frame drew on, or all of
  // it when the fills differ.
  std::vector<uint8_t> send(tiles, 1);
  const bool sameFloor = front_.filled && front_.fill == back_.fill && front_.drawn.size() == tiles;
  size_t candidates = tiles;
  if (sameFloor) {
    candidates = 0;
    for (size_t i = 0; i < tiles; ++i) {
      send[i] = back_.drawn[i] | front_.drawn[i];
      candidates += send[i];
    }
  }
  // When few tiles may have changed, those whose pixels are the same are left out (a
  // paused box drawn again sends nothing); when many, comparing costs more than sending.
  if (candidates * 4 <= tiles) {
    const uint32_t* now = reinterpret_cast<const uint32_t*>(back_.image.constBits());
    const uint32_t* was = reinterpret_cast<const uint32_t*>(front_.image.constBits());
    const qsizetype stride = back_.image.bytesPerLine() / 4;
    for (size_t i = 0; i < tiles; ++i) {
      if (!send[i]) continue;
      const QRect tile = tileRect(i);
      bool changed = false;
      for (int y = tile.top(); y <= tile.bottom() && !changed; ++y) {
        const qsizetype at = y * stride + tile.left();
        changed = std::memcmp(now + at, was + at, static_cast<size_t>(tile.width()) * 4) != 0;
      }
      send[i] = changed;
    }
  }
  {
    std::lock_guard<std::mutex> lock(frontMutex_);
    std::swap(back_, front_);
  }
  canvas_.SetImage(&back_.image);
  QRegion region;
  for (const QRect& r : runsOf(send)) region += r;
  // Many small pieces cost the window system more than the pixels they spare: each is
  // copied to the screen on its own (scattered ants with indicators off made hundreds a
  // frame, and kept a thread pool switching). Past a dozen, each row of tiles is
  // sent as one piece from its first changed tile to its last.
  if (region.rectCount() > kMaxPieces) {
    QRegion rows;
    for (const QRect& r : region) rows += QRect(0, r.top(), width_, r.height());
    QRegion spans;
    for (const QRect& row : rows) spans += (region & row).boundingRect();
    return spans;
  }
  return region;
}

void TBackSurface::Flip() {
  if (!aside_) {
    const QRegion region = paint(recording_, recordedFill_, recordedPixel_);
    recording_.Clear();
    recordedFill_ = false;
    if (OnShown && !region.isEmpty()) OnShown(toUnits(region));
    return;
  }
  {
    std::unique_lock<std::mutex> lock = waitIdle();
    recording_.SwapPrimitives(drawing_);
    drawingFill_ = recordedFill_;
    drawingPixel_ = recordedPixel_;
    recordedFill_ = false;
    busy_ = true;
  }
  changed_.notify_all();
  // The frame before this one is drawn by now: it reaches the screen first.
  ShowReady();
  recording_.Clear();
}

std::unique_lock<std::mutex> TBackSurface::waitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  if (failure_) {
    // A frame that could not be drawn (memory ran out) fails here, on the owner's thread.
    std::exception_ptr failure = failure_;
    failure_ = nullptr;
    std::rethrow_exception(failure);
  }
  return lock;
}

void TBackSurface::ShowReady() {
  QRegion region;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ready_) return;
    ready_ = false;
    region.swap(readyRegion_);
  }
  if (OnShown && !region.isEmpty()) OnShown(toUnits(region));
}

QRegion TBackSurface::toUnits(const QRegion& pixels) const {
  if (scale_ == 1) return pixels;
  QRegion units;
  for (const QRect& r : pixels)
    units += QRect(QPoint(r.left() / scale_, r.top() / scale_),
                   QPoint(r.right() / scale_, r.bottom() / scale_));
  return units;
}

void TBackSurface::Finish() {
  if (!aside_) return;
  waitIdle().unlock();
  ShowReady();
}

const QImage& TBackSurface::Image() {
  Finish();
  return front_.image;
}

void TBackSurface::PaintShown(QPainter& painter, const QRect& area) {
  std::lock_guard<std::mutex> lock(frontMutex_);
  if (scale_ == 1) {
    painter.drawImage(area.topLeft(), front_.image, area);
    return;
  }
  // The area's pixels one for one onto the screen's, which are as dense as the image's.
  const QRect source(area.topLeft() * scale_, area.size() * scale_);
  painter.drawImage(QRectF(area), front_.image, QRectF(source));
}

void TBackSurface::drawLoop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return busy_ || stop_; });
      if (!busy_) return;  // stopped with nothing left to draw
    }
    QRegion region;
    std::exception_ptr failure;
    try {
      region = paint(drawing_, drawingFill_, drawingPixel_);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
      if (failure) {
        failure_ = failure;
      } else {
        ready_ = true;
        readyRegion_ += region;
      }
    }
    changed_.notify_all();
    if (OnReady && !failure) OnReady();
  }
}

std::vector<uint8_t> TBackSurface::tilesOf(const std::vector<QRect>& rects) const {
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

std::vector<QRect> TBackSurface::runsOf(const std::vector<uint8_t>& tiles) const {
  std::vector<QRect> runs;
  const int across = tilesAcross();
  const int down = tilesDown();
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
      runs.push_back(QRect(first * kTile, ty * kTile, (tx - first) * kTile, kTile) &
                     QRect(0, 0, width_, height_));
    }
  }
  return runs;
}
