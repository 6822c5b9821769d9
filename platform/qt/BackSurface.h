#pragma once

#include <QImage>
#include <QRegion>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/DrawList.h"
#include "platform/DrawSurface.h"
#include "platform/qt/QImageCanvas.h"

class QPainter;

/// The drawing area's surfaces, without the widget: two QImages of the area's size, one
/// being drawn (the back) and one holding the last finished frame (the front, which the
/// screen is painted from), and the canvas on the back. A finished frame swaps them. Only
/// what a frame drew differs from a plain fill, so a frame clears just the tiles drawn on
/// when its image last held a frame, and the screen is sent only the tiles that may
/// differ from the frame before; when few do, only those whose pixels changed. What the
/// screen shows is exactly a full fill and redraw.
///
/// The canvas records a frame's primitives, and the flip paints those that show: one
/// that an identical later primitive paints again is left out (a crowd of ants standing
/// alike is drawn once), which gives the very pixels of painting them all.
///
/// Drawing aside puts a second core to work: a drawing thread clears the surface and
/// paints the recorded frame while the caller goes on with the next step. Each Flip first
/// waits for the frame before it, so one frame at most is being drawn, and the screen
/// receives every frame in order.
class TBackSurface : public TDrawSurface {
 public:
  TBackSurface();
  ~TBackSurface() override;
  TBackSurface(const TBackSurface&) = delete;
  TBackSurface& operator=(const TBackSurface&) = delete;

  /// A new surface of w x h (nothing when either is 0), filled with the floor's colour;
  /// the next frame redraws all of it. At `scale` 2 its images have twice the pixels
  /// each way and frames are drawn at those (a screen at twice the density); sizes,
  /// coordinates and the regions shown stay in units of w x h.
  void Resize(int32_t w, int32_t h, int scale = 1);
  int Scale() const { return scale_; }
  /// Draws the next frames on a second thread, or again on the caller's.
  void SetDrawAside(bool aside);
  bool DrawsAside() const { return aside_; }

  int32_t Width() const override { return logicalWidth_; }
  int32_t Height() const override { return logicalHeight_; }
  bool CanDraw() const override { return !back_.image.isNull(); }
  void Fill(uint32_t rawValue) override;
  TCanvas& Canvas() override;
  void ReleaseCanvas() override;
  void Flip() override;

  /// Waits until every frame flipped so far is finished and shown.
  void Finish();
  /// The last frame flipped, finished, at the surface's pixels (twice the size at scale 2).
  const QImage& Image();
  /// Paints the last finished frame, within `area`, at the same place.
  void PaintShown(QPainter& painter, const QRect& area);

  /// Receives, on the thread that flips or calls ShowReady, the tiles a frame changed.
  std::function<void(const QRegion&)> OnShown;
  /// Called on the drawing thread when a frame drawn aside is ready: the owner should
  /// call ShowReady on its own thread soon (else the next Flip or Finish shows it).
  std::function<void()> OnReady;
  /// Shows a frame that the drawing thread has finished, if one waits.
  void ShowReady();

 private:
  static constexpr int kTile = 32;
  /// The most rectangles a frame sends the screen before they are merged by rows (with
  /// 2,000 ants: 3.5 % of a core with indicators off, 12 % on; 22 % off when unmerged).
  static constexpr int kMaxPieces = 12;
  /// One of the two images and what it holds: the fill, and the tiles its frame drew on.
  struct TBuffer {
    QImage image;
    uint32_t fill = 0;
    bool filled = false;         // holds a frame, or the first fill
    std::vector<uint8_t> drawn;  // tiles drawn on besides the fill
  };
  /// Clears the back for a frame of this fill: the tiles its last frame drew on, or all.
  void clearFor(uint32_t pixel);
  /// Paints a recorded frame on the back (cleared first when it has a fill) and presents
  /// it; returns the tiles the screen must be sent.
  QRegion paint(const TDrawList& frame, bool fill, uint32_t pixel);
  /// Finishes the frame drawn on the back: swaps it to the front and returns the tiles
  /// the screen must be sent.
  QRegion present();
  std::vector<uint8_t> tilesOf(const std::vector<QRect>& rects) const;
  std::vector<QRect> runsOf(const std::vector<uint8_t>& tiles) const;
  QRect tileRect(size_t i) const;
  int tilesAcross() const { return (width_ + kTile - 1) / kTile; }
  int tilesDown() const { return (height_ + kTile - 1) / kTile; }
  void drawLoop();
  /// Waits while the drawing thread is busy; the lock is held on return.
  std::unique_lock<std::mutex> waitIdle();

  /// The tiles of a frame, in pixels, as the regions of the surface's units.
  QRegion toUnits(const QRegion& pixels) const;
  int32_t width_ = 0, height_ = 0;  // of the images, in pixels
  int32_t logicalWidth_ = 0, logicalHeight_ = 0;
  int scale_ = 1;
  TBuffer back_;
  TQImageCanvas canvas_;  // on back_.image
  // The front is read by paint events on the owner's thread while the drawing thread
  // swaps in a new one.
  TBuffer front_;
  std::mutex frontMutex_;

  // The frame being recorded; drawing aside, also the one the drawing thread paints.
  bool aside_ = false;
  TDrawList recording_;
  bool recordedFill_ = false;
  uint32_t recordedPixel_ = 0;
  TDrawList drawing_;
  bool drawingFill_ = false;
  uint32_t drawingPixel_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;   // a frame is handed to the drawing thread
  bool ready_ = false;  // a frame is drawn and not yet shown
  bool stop_ = false;
  QRegion readyRegion_;
  std::exception_ptr failure_;
};
