#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <memory>

#include "platform/Canvas.h"

/// The canvas on a 32-bit QImage. Rectangles, ellipses, arcs and lines are rasterised
/// here, pixel by pixel, so their pixels are exact and fast; only text goes through
/// QPainter (with antialiasing off). A painter is opened on the first text of a frame
/// and closed by Release.
class TQImageCanvas : public TCanvas {
 public:
  explicit TQImageCanvas(QImage* image = nullptr) : image_(image) {}
  ~TQImageCanvas() override { Release(); }

  /// Points the canvas at another image (after a resize); releases first.
  void SetImage(QImage* image);
  /// Gives the drawing context back: ends the text painter if one is open.
  void Release();

  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void LineTo(int32_t X, int32_t Y) override;
  void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
           int32_t Y4) override;
  void TextOut(int32_t X, int32_t Y, const std::string& Text) override;
  void Draw(int32_t X, int32_t Y, const TPicture& Picture) override;

 private:
  void plot(int32_t x, int32_t y, uint32_t argb);
  void hspan(int32_t x1, int32_t x2, int32_t y, uint32_t argb);  // x1..x2 inclusive
  QPainter& painter();

  QImage* image_;
  std::unique_ptr<QPainter> painter_;
};

/// A TColor as the 0xAARRGGBB pixel of a 32-bit image.
inline uint32_t ToPixel(TColor c) {
  return 0xFF000000u | (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
}

/// A QImage as a canvas picture, and back.
TPicture ToPicture(const QImage& image);

/// The font the canvas uses for a TFont: pixel size from points at 96 dpi, no smoothing.
QFont ToQFont(const TFont& font);
