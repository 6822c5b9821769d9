#include "platform/qt/QImageCanvas.h"

#include <QColor>
#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

/// Horizontal pixel span of row j of an ellipse inscribed in a w x h box (box-relative,
/// inclusive); empty when first > last. A pixel belongs when its centre lies inside.
struct Span {
  int32_t first;
  int32_t last;
  bool empty() const { return first > last; }
};

Span ellipseRow(int32_t w, int32_t h, int32_t j) {
  if (j < 0 || j >= h) return {1, 0};
  const double a = w / 2.0;
  const double b = h / 2.0;
  const double yc = j + 0.5 - b;
  const double t = 1.0 - (yc * yc) / (b * b);
  if (t < 0) return {1, 0};
  const double half = a * std::sqrt(t);  // |xc| <= half, xc = i + 0.5 - a
  const int32_t first = static_cast<int32_t>(std::ceil(a - half - 0.5));
  const int32_t last = static_cast<int32_t>(std::floor(a + half - 0.5));
  return {std::max(first, 0), std::min(last, w - 1)};
}

void normalise(int32_t& a, int32_t& b) {
  if (a > b) std::swap(a, b);
}

}  // namespace

QFont ToQFont(const TFont& font) {
  QFont f(QString::fromStdString(font.Name));
  f.setPixelSize(FontPixelSize(font.Size));
  f.setStyleStrategy(QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

void TQImageCanvas::SetImage(QImage* image) {
  Release();
  image_ = image;
}

void TQImageCanvas::Release() {
  if (painter_) {
    painter_->end();
    painter_.reset();
  }
}

QPainter& TQImageCanvas::painter() {
  if (!painter_) {
    painter_ = std::make_unique<QPainter>(image_);
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setRenderHint(QPainter::TextAntialiasing, false);
  }
  return *painter_;
}

void TQImageCanvas::plot(int32_t x, int32_t y, uint32_t argb) {
  if (x < 0 || y < 0 || x >= image_->width() || y >= image_->height()) return;
  reinterpret_cast<uint32_t*>(image_->scanLine(y))[x] = argb;
}

void TQImageCanvas::hspan(int32_t x1, int32_t x2, int32_t y, uint32_t argb) {
  if (y < 0 || y >= image_->height()) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, image_->width() - 1);
  if (x1 > x2) return;
  uint32_t* row = reinterpret_cast<uint32_t*>(image_->scanLine(y));
  std::fill(row + x1, row + x2 + 1, argb);
}

void TQImageCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!image_) return;
  normalise(X1, X2);
  normalise(Y1, Y2);
  if (X2 - X1 < 1 || Y2 - Y1 < 1) return;
  const uint32_t pen = ToPixel(Pen.Color);
  const int32_t right = X2 - 1;
  const int32_t bottom = Y2 - 1;
  if (Brush.Style == TBrushStyle::bsSolid) {
    const uint32_t fill = ToPixel(Brush.Color);
    for (int32_t y = Y1 + 1; y < bottom; ++y) hspan(X1 + 1, right - 1, y, fill);
  }
  hspan(X1, right, Y1, pen);
  hspan(X1, right, bottom, pen);
  for (int32_t y = Y1 + 1; y < bottom; ++y) {
    plot(X1, y, pen);
    plot(right, y, pen);
  }
}

void TQImageCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!image_) return;
  normalise(X1, X2);
  normalise(Y1, Y2);
  const int32_t w = X2 - X1;
  const int32_t h = Y2 - Y1;
  if (w < 1 || h < 1) return;
  const uint32_t pen = ToPixel(Pen.Color);
  const bool filled = Brush.Style == TBrushStyle::bsSolid;
  const uint32_t fill = ToPixel(Brush.Color);
  const int32_t jFirst = std::max(0, -Y1);
  const int32_t jLast = std::min(h - 1, image_->height() - 1 - Y1);
  for (int32_t j = jFirst; j <= jLast; ++j) {
    const Span s = ellipseRow(w, h, j);
    if (s.empty()) continue;
    // Interior pixels have all four neighbours inside; the rest of the span is outline.
    const Span up = ellipseRow(w, h, j - 1);
    const Span down = ellipseRow(w, h, j + 1);
    int32_t inFirst = s.first + 1;
    int32_t inLast = s.last - 1;
    if (up.empty() || down.empty()) {
      inFirst = 1;
      inLast = 0;
    } else {
      inFirst = std::max({inFirst, up.first, down.first});
      inLast = std::min({inLast, up.last, down.last});
    }
    const int32_t y = Y1 + j;
    if (inFirst > inLast) {
      hspan(X1 + s.first, X1 + s.last, y, pen);
    } else {
      hspan(X1 + s.first, X1 + inFirst - 1, y, pen);
      if (filled) hspan(X1 + inFirst, X1 + inLast, y, fill);
      hspan(X1 + inLast + 1, X1 + s.last, y, pen);
    }
  }
}

void TQImageCanvas::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                        int32_t X4, int32_t Y4) {
  if (!image_) return;
  normalise(X1, X2);
  normalise(Y1, Y2);
  const int32_t w = X2 - X1;
  const int32_t h = Y2 - Y1;
  if (w < 1 || h < 1) return;
  const uint32_t pen = ToPixel(Pen.Color);
  const double cx = X1 + w / 2.0;
  const double cy = Y1 + h / 2.0;
  constexpr double kTwoPi = 6.283185307179586;
  // Angles counter-clockwise on the screen (y grows downward), in [0, 2 pi).
  auto angleOf = [&](double x, double y) {
    double a = std::atan2(-(y - cy), x - cx);
    if (a < 0) a += kTwoPi;
    return a;
  };
  const double start = angleOf(X3, Y3);
  double sweep = angleOf(X4, Y4) - start;
  if (sweep <= 0) sweep += kTwoPi;  // equal rays: the whole ellipse
  auto onArc = [&](int32_t px, int32_t py) {
    double d = angleOf(px + 0.5, py + 0.5) - start;
    if (d < 0) d += kTwoPi;
    return d <= sweep;
  };
  for (int32_t j = 0; j < h; ++j) {
    const Span s = ellipseRow(w, h, j);
    if (s.empty()) continue;
    const Span up = ellipseRow(w, h, j - 1);
    const Span down = ellipseRow(w, h, j + 1);
    for (int32_t i = s.first; i <= s.last; ++i) {
      const bool interior = i > s.first && i < s.last && !up.empty() && !down.empty() &&
                            i >= up.first && i <= up.last && i >= down.first && i <= down.last;
      if (!interior && onArc(X1 + i, Y1 + j)) plot(X1 + i, Y1 + j, pen);
    }
  }
}

void TQImageCanvas::LineTo(int32_t X, int32_t Y) {
  if (image_) {
    const uint32_t pen = ToPixel(Pen.Color);
    const bool dotted = Pen.Style == TPenStyle::psDot;
    // Bresenham from PenPos toward (X, Y); the end pixel itself is not painted.
    int64_t x = PenPos.X;
    int64_t y = PenPos.Y;
    const int64_t dx = std::llabs(int64_t{X} - x);
    const int64_t dy = -std::llabs(int64_t{Y} - y);
    const int64_t sx = x < X ? 1 : -1;
    const int64_t sy = y < Y ? 1 : -1;
    int64_t err = dx + dy;
    int64_t n = 0;
    while (!(x == X && y == Y)) {
      if (!dotted || (n & 1) == 0) {
        if (x >= 0 && y >= 0 && x < image_->width() && y < image_->height()) {
          plot(static_cast<int32_t>(x), static_cast<int32_t>(y), pen);
        }
      }
      ++n;
      const int64_t e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
  }
  PenPos = {X, Y};
}

void TQImageCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text) {
  if (!image_ || Text.empty()) return;
  QPainter& p = painter();
  const QFont font = ToQFont(Font);
  p.setFont(font);
  const QFontMetrics fm(font);
  const QString text = QString::fromStdString(Text);
  if (Brush.Style == TBrushStyle::bsSolid) {
    p.fillRect(QRect(X, Y, fm.horizontalAdvance(text), fm.height()), QColor::fromRgb(ToPixel(Brush.Color)));
  }
  p.setPen(QColor::fromRgb(ToPixel(Font.Color)));
  p.drawText(QPoint(X, Y + fm.ascent()), text);
}

void TQImageCanvas::Draw(int32_t X, int32_t Y, const TPicture& Picture) {
  if (!image_) return;
  for (int32_t j = 0; j < Picture.Height; ++j) {
    for (int32_t i = 0; i < Picture.Width; ++i) {
      plot(X + i, Y + j, 0xFF000000u | Picture.Pixels[static_cast<size_t>(j) * Picture.Width + i]);
    }
  }
}

TPicture ToPicture(const QImage& image) {
  const QImage src = image.convertToFormat(QImage::Format_RGB32);
  TPicture pic;
  pic.Width = src.width();
  pic.Height = src.height();
  pic.Pixels.resize(static_cast<size_t>(pic.Width) * pic.Height);
  for (int32_t j = 0; j < pic.Height; ++j) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(src.constScanLine(j));
    std::copy(row, row + pic.Width, pic.Pixels.begin() + static_cast<ptrdiff_t>(j) * pic.Width);
  }
  return pic;
}
