#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <vector>

#include "platform/DrawSurface.h"
#include "platform/qt/QImageCanvas.h"

/// The drawing area: a widget whose back surface is a QImage of exactly its size. A
/// frame fills and draws on the back surface; Flip hands it to the screen, where
/// paintEvent only copies it.
class TDXDraw : public QWidget, public TDrawSurface {
  Q_OBJECT

 public:
  explicit TDXDraw(QWidget* parent = nullptr);
  ~TDXDraw() override;

  int32_t Width() const override { return width(); }
  int32_t Height() const override { return height(); }
  /// True from the first show until Finalize, while the back surface exists.
  bool CanDraw() const override;
  void Fill(uint32_t rawValue) override;
  TCanvas& Canvas() override { return canvas_; }
  void ReleaseCanvas() override { canvas_.Release(); }
  void Flip() override;

  /// Tears the surfaces down and raises OnFinalize; no frame draws afterwards.
  void Finalize();
  const QImage& BackSurface() const { return image_; }
  /// Frames handed to the screen so far.
  uint64_t FlipCount() const { return flips_; }

 signals:
  void OnInitialize();
  void OnFinalize();
  void OnResize();
  void OnMouseDown(int x, int y);
  void OnMouseMove(int x, int y);
  void OnMouseUp(int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  /// The area is tracked in tiles of this many pixels square.
  static constexpr int kTile = 32;
  std::vector<uint8_t> tilesOf(const std::vector<QRect>& rects) const;
  /// Runs of marked tiles, row by row, as rectangles clipped to the image.
  std::vector<QRect> runsOf(const std::vector<uint8_t>& tiles) const;
  int tilesAcross() const { return (image_.width() + kTile - 1) / kTile; }
  int tilesDown() const { return (image_.height() + kTile - 1) / kTile; }

  QImage image_;
  TQImageCanvas canvas_;
  // Only what the last frame drew differs from a plain fill, so a frame clears just
  // that, and the screen is sent only the tiles whose pixels changed. What the screen
  // shows is exactly a full fill and redraw.
  uint32_t lastFill_ = 0;
  bool wholeFilled_ = false;
  QImage shown_;                   // what the screen was last given
  std::vector<uint8_t> previous_;  // tiles drawn on by the last frame
  std::vector<uint8_t> erased_;    // tiles cleared by this frame's fill
  uint64_t flips_ = 0;
  bool initialized_ = false;
  bool finalized_ = false;
};
