#include "platform/qt/BackSurface.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

namespace {
// The floor's green, shown before the first frame.
constexpr uint32_t kFirstFill = 0xFF008000u;
}  // namespace

TBackSurface::TBackSurface() : canvas_(&image_) {}

TBackSurface::~TBackSurface() {
  SetDrawAside(false);
}

void TBackSurface::Resize(int32_t w, int32_t h) {
  Finish();
  canvas_.Release();
  width_ = std::max(w, 0);
  height_ = std::max(h, 0);
  image_ = width_ > 0 && height_ > 0 ? QImage(width_, height_, QImage::Format_RGB32) : QImage();
  if (!image_.isNull()) image_.fill(kFirstFill);
  {
    std::lock_guard<std::mutex> lock(shownMutex_);
    shown_ = image_.copy();
  }
  wholeFilled_ = false;
  previous_.clear();
  erased_.clear();
  canvas_.SetImage(&image_);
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
  recording_.Clear();
  recordedFill_ = false;
}

TCanvas& TBackSurface::Canvas() {
  if (aside_) return recording_;
  return canvas_;
}

void TBackSurface::ReleaseCanvas() {
  if (!aside_) canvas_.Release();
}

void TBackSurface::Fill(uint32_t rawValue) {
  const uint32_t pixel = 0xFF000000u | (rawValue & 0x00FFFFFFu);
  if (aside_) {
    recordedFill_ = true;
    recordedPixel_ = pixel;
    recording_.Clear();  // a fill covers whatever was recorded before it
    return;
  }
  clearFor(pixel);
}

void TBackSurface::clearFor(uint32_t pixel) {
  if (image_.isNull()) return;
  canvas_.Release();
  canvas_.ClearDirty();
  const size_t tiles = static_cast<size_t>(tilesAcross()) * tilesDown();
  const size_t marked = static_cast<size_t>(std::count(previous_.begin(), previous_.end(), 1));
  if (!wholeFilled_ || pixel != lastFill_ || previous_.size() != tiles || marked * 2 > tiles) {
    image_.fill(pixel);  // most of the area: one pass over all of it is cheaper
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

QRegion TBackSurface::present() {
  canvas_.Release();
  // The screen gets whole tiles: a few large rectangles travel better than many small.
  const std::vector<uint8_t> drawn = tilesOf(canvas_.Dirty());
  canvas_.ClearDirty();
  std::vector<uint8_t> tiles = drawn;
  const int across = tilesAcross();
  {
    std::lock_guard<std::mutex> lock(shownMutex_);
    for (size_t i = 0; i < tiles.size(); ++i) {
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
        if (std::memcmp(now, was, static_cast<size_t>(tile.width()) * 4) != 0) {
          std::memcpy(was, now, static_cast<size_t>(tile.width()) * 4);
          changed = true;
        }
      }
      tiles[i] = changed;
    }
  }
  QRegion region;
  for (const QRect& r : runsOf(tiles)) region += r;
  previous_ = drawn;
  erased_.assign(previous_.size(), 0);
  return region;
}

void TBackSurface::Flip() {
  if (!aside_) {
    const QRegion region = present();
    if (OnShown && !region.isEmpty()) OnShown(region);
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
  if (OnShown && !region.isEmpty()) OnShown(region);
}

void TBackSurface::Finish() {
  if (!aside_) return;
  waitIdle().unlock();
  ShowReady();
}

const QImage& TBackSurface::Image() {
  Finish();
  return image_;
}

void TBackSurface::PaintShown(QPainter& painter, const QRect& area) {
  std::lock_guard<std::mutex> lock(shownMutex_);
  painter.drawImage(area.topLeft(), shown_, area);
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
      if (drawingFill_) clearFor(drawingPixel_);
      drawing_.Replay(canvas_);
      region = present();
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
      runs.push_back(QRect(first * kTile, ty * kTile, (tx - first) * kTile, kTile) & image_.rect());
    }
  }
  return runs;
}
