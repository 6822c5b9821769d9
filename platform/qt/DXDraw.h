#pragma once

#include <QWidget>

#include "platform/DrawSurface.h"
#include "platform/qt/BackSurface.h"

/// The drawing area: a widget whose back surface is a QImage of exactly its size. A
/// frame fills and draws on the back surface; Flip hands it to the screen, where
/// paintEvent only copies what it was given. Where the machine has a second core, the
/// frames are drawn on it (see TBackSurface).
class TDXDraw : public QWidget, public TDrawSurface {
  Q_OBJECT

 public:
  explicit TDXDraw(QWidget* parent = nullptr);
  ~TDXDraw() override;

  int32_t Width() const override { return width(); }
  int32_t Height() const override { return height(); }
  /// True from the first show until Finalize, while the back surface exists.
  bool CanDraw() const override;
  void Fill(uint32_t rawValue) override { surface_.Fill(rawValue); }
  TCanvas& Canvas() override { return surface_.Canvas(); }
  void ReleaseCanvas() override { surface_.ReleaseCanvas(); }
  void Flip() override;

  /// Tears the surfaces down and raises OnFinalize; no frame draws afterwards.
  void Finalize();
  /// The back surface with every frame flipped so far drawn on it.
  const QImage& BackSurface() { return surface_.Image(); }
  /// Frames handed to the screen so far.
  uint64_t FlipCount() const { return flips_; }
  /// Draws frames on a second thread (the default where there is a second core).
  void SetDrawAside(bool aside) { surface_.SetDrawAside(aside); }
  bool DrawsAside() const { return surface_.DrawsAside(); }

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
  TBackSurface surface_;
  uint64_t flips_ = 0;
  bool initialized_ = false;
  bool finalized_ = false;
};
