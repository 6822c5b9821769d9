#include "platform/qt/QImageCanvas.h"

#include <QColor>
#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

/// Horizontal pixel span of row j of an ellipse inscribed in a w x h box (box-relative,
/// inclusive); empty when first > last. A pixel belongs when its centre lies inside.
struct Span {
  int32_t first;
  int32_t last;
  bool empty() const { return first > last; }
};

// Solves the ellipse equation at the row's centre. For a 4 x 4 box, row 0 has yc = -1.5 and half
// about 1.32, giving pixels 1 to 2; row 1 has half about 1.94 and gives 0 to 3. Rows outside the
// box return the empty span {1, 0}, which lets ellipseShape ask for the neighbours of the first
// and last rows.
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
  // Without smoothing, glyph edges suit the on-or-off pixel test in textImage.
  f.setStyleStrategy(QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

void TQImageCanvas::SetImage(QImage* image) {
  image_ = image;
  bits_ = nullptr;
}

void TQImageCanvas::SetScale(int scale) {
  scale = std::max(scale, 1);
  if (scale == scale_) return;
  scale_ = scale;
  // Texts are cached at the size they were rasterised.
  texts_.clear();
  currentFont_ = nullptr;
  forgetRecent();
}

template <class F>
void TQImageCanvas::nested(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, F draw1) {
  normalise(X1, X2);
  normalise(Y1, Y2);
  const int64_t s = scale_;
  const auto at = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
  };
  const TBrush brush = Brush;
  Brush.Style = TBrushStyle::bsClear;
  for (int64_t k = 0; k < s; ++k) {
    if (k == s - 1) Brush = brush;  // the innermost outline holds the fill
    draw1(at(X1 * s + k), at(Y1 * s + k), at(X2 * s - k), at(Y2 * s - k));
  }
  Brush = brush;
}

// The image may be resized, filled or shared between frames, which can move its pixels.
void TQImageCanvas::Release() {
  bits_ = nullptr;
}

// Far edges are exclusive, and 64-bit arguments let callers add a width without overflow. In a 100
// x 100 image, the box from (-10, 5) to (20, 15) is stored as x 0, y 5, 20 wide and 10 high.
void TQImageCanvas::touch(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  x1 = std::max<int64_t>(x1, 0);
  y1 = std::max<int64_t>(y1, 0);
  x2 = std::min<int64_t>(x2, width_);
  y2 = std::min<int64_t>(y2, height_);
  if (x1 >= x2 || y1 >= y2) return;
  dirty_.emplace_back(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2 - x1),
                      static_cast<int>(y2 - y1));
}

bool TQImageCanvas::fetchBits() {
  if (!image_ || image_->isNull()) return false;
  bits_ = reinterpret_cast<uint32_t*>(image_->bits());
  stride_ = image_->bytesPerLine() / 4;
  width_ = image_->width();
  height_ = image_->height();
  return true;
}

void TQImageCanvas::plot(int32_t x, int32_t y, uint32_t argb) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  bits_[y * stride_ + x] = argb;
}

// Both ends are inclusive; a span that is reversed or wholly outside paints nothing.
void TQImageCanvas::hspan(int32_t x1, int32_t x2, int32_t y, uint32_t argb) {
  if (y < 0 || y >= height_) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, width_ - 1);
  if (x1 > x2) return;
  uint32_t* row = bits_ + y * stride_;
  std::fill(row + x1, row + x2 + 1, argb);
}

void TQImageCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (scale_ == 1) return rectangle1(X1, Y1, X2, Y2);
  nested(X1, Y1, X2, Y2,
         [this](int32_t a, int32_t b, int32_t c, int32_t d) { rectangle1(a, b, c, d); });
}

void TQImageCanvas::rectangle1(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!begin()) return;
  normalise(X1, X2);
  normalise(Y1, Y2);
  if (int64_t{X2} - X1 < 1 || int64_t{Y2} - Y1 < 1) return;
  touch(X1, Y1, X2, Y2);
  const uint32_t pen = ToPixel(Pen.Color);
  const int32_t right = X2 - 1;
  const int32_t bottom = Y2 - 1;
  if (X1 >= 0 && Y1 >= 0 && X2 <= width_ && Y2 <= height_) {
    // Wholly on the image (every ant's body): rows without clipping.
    const uint32_t fill = Brush.Style == TBrushStyle::bsSolid ? ToPixel(Brush.Color) : 0;
    for (int32_t y = Y1; y <= bottom; ++y) {
      uint32_t* row = bits_ + y * stride_;
      if (y == Y1 || y == bottom) {
        std::fill(row + X1, row + X2, pen);
        continue;
      }
      row[X1] = pen;
      if (Brush.Style == TBrushStyle::bsSolid && right > X1 + 1)
        std::fill(row + X1 + 1, row + right, fill);
      row[right] = pen;
    }
    return;
  }
  // Only the rows inside the image are visited.
  const int32_t yFirst = std::max(Y1 + 1, 0);
  const int32_t yLast = std::min(bottom - 1, height_ - 1);
  if (Brush.Style == TBrushStyle::bsSolid) {
    const uint32_t fill = ToPixel(Brush.Color);
    for (int32_t y = yFirst; y <= yLast; ++y) hspan(X1 + 1, right - 1, y, fill);
  }
  hspan(X1, right, Y1, pen);
  hspan(X1, right, bottom, pen);
  for (int32_t y = yFirst; y <= yLast; ++y) {
    plot(X1, y, pen);
    plot(right, y, pen);
  }
}

const TQImageCanvas::EllipseShape& TQImageCanvas::ellipseShape(int32_t w, int32_t h) {
  const uint64_t key = (uint64_t{static_cast<uint32_t>(w)} << 32) | static_cast<uint32_t>(h);
  if (key == lastEllipseKey_) return *lastEllipse_;
  auto found = ellipses_.find(key);
  if (found == ellipses_.end()) {
    if (ellipses_.size() >= 1024) ellipses_.clear();
    EllipseShape shape;
    shape.rows.resize(static_cast<size_t>(h));
    for (int32_t j = 0; j < h; ++j) {
      const Span s = ellipseRow(w, h, j);
      const Span up = ellipseRow(w, h, j - 1);
      const Span down = ellipseRow(w, h, j + 1);
      EllipseRow& r = shape.rows[static_cast<size_t>(j)];
      r.first = s.first;
      r.last = s.last;
      // Interior pixels have all four neighbours inside; the rest of the span is outline.
      if (s.empty() || up.empty() || down.empty()) {
        r.inFirst = 1;
        r.inLast = 0;
      } else {
        r.inFirst = std::max({s.first + 1, up.first, down.first});
        r.inLast = std::min({s.last - 1, up.last, down.last});
      }
      if (r.first > r.last) continue;
      if (r.inFirst > r.inLast) {
        shape.outline.push_back({j, r.first, r.last - r.first + 1});
      } else {
        shape.outline.push_back({j, r.first, r.inFirst - r.first});
        shape.interior.push_back({j, r.inFirst, r.inLast - r.inFirst + 1});
        if (r.last > r.inLast) shape.outline.push_back({j, r.inLast + 1, r.last - r.inLast});
      }
    }
    found = ellipses_.emplace(key, std::move(shape)).first;
  }
  lastEllipseKey_ = key;
  lastEllipse_ = &found->second;
  return found->second;
}

void TQImageCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (scale_ == 1) return ellipse1(X1, Y1, X2, Y2);
  nested(X1, Y1, X2, Y2,
         [this](int32_t a, int32_t b, int32_t c, int32_t d) { ellipse1(a, b, c, d); });
}

void TQImageCanvas::ellipse1(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!begin()) return;
  normalise(X1, X2);
  normalise(Y1, Y2);
  const int64_t w64 = int64_t{X2} - X1;
  const int64_t h64 = int64_t{Y2} - Y1;
  if (w64 < 1 || h64 < 1) return;
  touch(X1, Y1, X2, Y2);
  const int32_t jFirst = static_cast<int32_t>(std::max<int64_t>(0, -int64_t{Y1}));
  const int32_t jLast = static_cast<int32_t>(std::min<int64_t>(h64 - 1, int64_t{height_} - 1 - Y1));
  if (jFirst > jLast) return;
  if (w64 > 65536 || h64 > 65536) return;  // nothing that large is ever drawn whole
  const int32_t w = static_cast<int32_t>(w64);
  const int32_t h = static_cast<int32_t>(h64);
  const uint32_t pen = ToPixel(Pen.Color);
  const bool filled = Brush.Style == TBrushStyle::bsSolid;
  const uint32_t fill = ToPixel(Brush.Color);
  const EllipseShape& shape = ellipseShape(w, h);
  if (X1 >= 0 && Y1 >= 0 && X2 <= width_ && Y2 <= height_) {
    // Wholly on the image: no pixel needs clipping.
    uint32_t* corner = bits_ + Y1 * stride_ + X1;
    auto paint = [&](const std::vector<EllipseRun>& runs, uint32_t pixel) {
      for (const EllipseRun& r : runs) {
        uint32_t* p = corner + r.dy * stride_ + r.dx;
        for (int32_t k = 0; k < r.len; ++k) p[k] = pixel;
      }
    };
    paint(shape.outline, pen);
    if (filled) paint(shape.interior, fill);
    return;
  }
  for (int32_t j = jFirst; j <= jLast; ++j) {
    const EllipseRow& r = shape.rows[static_cast<size_t>(j)];
    if (r.first > r.last) continue;
    const int32_t y = Y1 + j;
    if (r.inFirst > r.inLast) {
      hspan(X1 + r.first, X1 + r.last, y, pen);
    } else {
      hspan(X1 + r.first, X1 + r.inFirst - 1, y, pen);
      if (filled) hspan(X1 + r.inFirst, X1 + r.inLast, y, fill);
      hspan(X1 + r.inLast + 1, X1 + r.last, y, pen);
    }
  }
}

void TQImageCanvas::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                        int32_t X4, int32_t Y4) {
  if (scale_ == 1) return arc1(X1, Y1, X2, Y2, X3, Y3, X4, Y4);
  const int32_t s = scale_;
  // The rays keep their directions from the scaled centre.
  nested(X1, Y1, X2, Y2, [&](int32_t a, int32_t b, int32_t c, int32_t d) {
    arc1(a, b, c, d, X3 * s, Y3 * s, X4 * s, Y4 * s);
  });
}

void TQImageCanvas::arc1(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                         int32_t X4, int32_t Y4) {
  if (!begin()) return;
  normalise(X1, X2);
  normalise(Y1, Y2);
  const int32_t w = X2 - X1;
  const int32_t h = Y2 - Y1;
  if (w < 1 || h < 1) return;
  touch(X1, Y1, X2, Y2);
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
  if (w > 65536 || h > 65536) return;
  const std::vector<EllipseRow>& shape = ellipseShape(w, h).rows;
  for (int32_t j = 0; j < h; ++j) {
    const EllipseRow& r = shape[static_cast<size_t>(j)];
    for (int32_t i = r.first; i <= r.last; ++i) {
      const bool interior = i >= r.inFirst && i <= r.inLast;
      if (!interior && onArc(X1 + i, Y1 + j)) plot(X1 + i, Y1 + j, pen);
    }
  }
}

void TQImageCanvas::LineTo(int32_t X, int32_t Y) {
  if (scale_ == 1) {
    line1(PenPos.X, PenPos.Y, X, Y);
  } else {
    // scale_ pixels thick: the line drawn again beside itself across its main direction,
    // so a dotted pen's dots stay as long as they are wide.
    const int64_t s = scale_;
    const bool across = std::llabs(int64_t{X} - PenPos.X) >= std::llabs(int64_t{Y} - PenPos.Y);
    for (int64_t k = 0; k < s; ++k) {
      const int64_t dx = across ? 0 : k, dy = across ? k : 0;
      line1(PenPos.X * s + dx, PenPos.Y * s + dy, X * s + dx, Y * s + dy, scale_);
    }
  }
  PenPos = {X, Y};
}

void TQImageCanvas::line1(int64_t x0, int64_t y0, int64_t X, int64_t Y, int64_t dotRun) {
  if (begin()) {
    const uint32_t pen = ToPixel(Pen.Color);
    const bool dotted = Pen.Style == TPenStyle::psDot;
    // A chain of boxes along the line, so that a long diagonal does not mark the
    // whole area as drawn.
    {
      const int64_t len = std::max(std::llabs(X - x0), std::llabs(Y - y0));
      const int64_t pieces = std::min<int64_t>(64, len / 32 + 1);
      for (int64_t k = 0; k < pieces; ++k) {
        const int64_t ax = x0 + (X - x0) * k / pieces, ay = y0 + (Y - y0) * k / pieces;
        const int64_t bx = x0 + (X - x0) * (k + 1) / pieces, by = y0 + (Y - y0) * (k + 1) / pieces;
        touch(std::min(ax, bx) - 1, std::min(ay, by) - 1, std::max(ax, bx) + 2,
              std::max(ay, by) + 2);
      }
    }
    // Bresenham from (x0, y0) toward (X, Y); the end pixel itself is not painted.
    int64_t x = x0;
    int64_t y = y0;
    const int64_t dx = std::llabs(X - x);
    const int64_t dy = -std::llabs(Y - y);
    const int64_t sx = x < X ? 1 : -1;
    const int64_t sy = y < Y ? 1 : -1;
    int64_t err = dx + dy;
    int64_t n = 0;
    while (!(x == X && y == Y)) {
      if (!dotted || ((n / dotRun) & 1) == 0) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) {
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
}

bool TQImageCanvas::whollyOff(int32_t X, int32_t Y, const std::string& Text) {
  FontTexts& font = currentFont();
  if (font.lineHeight < 0) {
    QFont f = ToQFont(Font);
    f.setPixelSize(f.pixelSize() * scale_);  // as textImage rasterises it
    const QFontMetrics fm(f);
    font.lineHeight = fm.height();
    font.widest = fm.maxWidth();
  }
  // textImage keeps the pixels of an image reaching `pad` beyond the advance and the line;
  // the advance is bounded generously, by twice the larger of the widest character and
  // the line for each byte.
  const int64_t pad = 2 * int64_t{font.lineHeight};
  const int64_t advance =
      static_cast<int64_t>(Text.size()) * 2 * std::max(font.widest, font.lineHeight);
  return int64_t{Y} - pad >= height_ || int64_t{Y} + font.lineHeight + pad <= 0 ||
         int64_t{X} - pad >= width_ || int64_t{X} + advance + pad <= 0;
}

TQImageCanvas::FontTexts& TQImageCanvas::currentFont() {
  if (!currentFont_ || currentSize_ != Font.Size || currentName_ != Font.Name) {
    currentName_ = Font.Name;
    currentSize_ = Font.Size;
    currentFont_ = &texts_[Font.Name + '/' + std::to_string(Font.Size)];  // at this scale
  }
  return *currentFont_;
}

namespace {

template <typename TImage, typename TView>
TView viewOf(const TImage& t) {
  return {t.runs.data(), static_cast<uint32_t>(t.runs.size()), static_cast<int16_t>(t.advance),
          static_cast<int16_t>(t.height), t.box};
}

}  // namespace

TQImageCanvas::TextView TQImageCanvas::textView(const std::string& text) {
  const FontTexts* font = &currentFont();
  const size_t len = text.size();
  if (len > sizeof(RecentText::key)) return viewOf<TextImage, TextView>(textImage(text));
  // FNV-1a over the bytes: labels are a few characters.
  uint32_t h = 2166136261u;
  for (const char ch : text) h = (h ^ static_cast<uint8_t>(ch)) * 16777619u;
  if (recent_.empty()) recent_.resize(kFewestRecentTexts);
  for (size_t at = placeOf(h);; at = (at + 1) & (recent_.size() - 1)) {
    const RecentText& place = recent_[at];
    if (place.len == kNoText) break;
    if (place.hash == h && place.len == len && place.font == font &&
        std::memcmp(place.key, text.data(), len) == 0)
      return place.view;
  }
  const TextView view = viewOf<TextImage, TextView>(textImage(text));  // may empty the table
  // At most half the places are taken, so that a text not there is soon known not to be.
  if ((recentCount_ + 1) * 2 > recent_.size()) {
    std::vector<RecentText> old;
    old.swap(recent_);
    recent_.assign(std::min(old.size() * 2, kMostRecentTexts), RecentText{});
    recentCount_ = 0;
    // Full at its largest: the texts start over, as the caches behind them do when full.
    if (recent_.size() > old.size()) {
      for (const RecentText& place : old)
        if (place.len != kNoText) putRecent(place);
    }
  }
  RecentText place;
  place.hash = h;
  place.len = static_cast<uint8_t>(len);
  place.font = font;
  place.view = view;
  std::memcpy(place.key, text.data(), len);
  putRecent(place);
  return view;
}

void TQImageCanvas::forgetRecent() {
  for (RecentText& place : recent_) place.len = kNoText;
  recentCount_ = 0;
}

size_t TQImageCanvas::placeOf(uint32_t hash) const {
  return (hash ^ (hash >> 15)) & (recent_.size() - 1);
}

void TQImageCanvas::putRecent(const RecentText& text) {
  size_t at = placeOf(text.hash);
  while (recent_[at].len != kNoText) at = (at + 1) & (recent_.size() - 1);
  recent_[at] = text;
  ++recentCount_;
}

const TQImageCanvas::TextImage& TQImageCanvas::textImage(const std::string& text) {
  FontTexts& texts = currentFont();
  auto found = texts.now.find(text);
  if (found != texts.now.end()) return found->second;
  // Moved as a node, the text stays where it was, and so do the small table's views of it.
  if (auto old = texts.before.find(text); old != texts.before.end())
    return texts.now.insert(texts.before.extract(old)).position->second;
  // Labels change (a heading, a trail's length), so the cache is bounded. Cleared whole
  // when full, it made the frame after rasterise every label again: at 100,000 ants, once
  // a second. The small table's places may point into what is dropped: they are emptied.
  if (texts.now.size() >= kTextsPerGeneration) {
    texts.before.clear();
    texts.before.swap(texts.now);
    forgetRecent();
  }

  ++rasterised_;
  QFont font = ToQFont(Font);
  font.setPixelSize(font.pixelSize() * scale_);
  const QFontMetrics fm(font);
  const QString qtext = QString::fromStdString(text);
  const int pad = 2 * fm.height();
  QImage img(fm.horizontalAdvance(qtext) + 2 * pad, fm.height() + 2 * pad, QImage::Format_ARGB32);
  img.fill(0);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QPoint(pad, pad + fm.ascent()), qtext);
  }
  TextImage t;
  t.advance = fm.horizontalAdvance(qtext);
  t.height = fm.height();
  for (int y = 0; y < img.height(); ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    int x = 0;
    while (x < img.width()) {
      if (qAlpha(row[x]) < 128) {
        ++x;
        continue;
      }
      const int first = x;
      while (x < img.width() && qAlpha(row[x]) >= 128) ++x;
      t.runs.push_back({static_cast<int16_t>(first - pad), static_cast<int16_t>(y - pad),
                        static_cast<int16_t>(x - first)});
      t.box |= QRect(first - pad, y - pad, x - first, 1);
    }
  }
  return texts.now.emplace(text, std::move(t)).first->second;
}

void TQImageCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text) {
  if (Text.empty() || !begin()) return;
  X *= scale_;  // the text itself is rasterised at the scale
  Y *= scale_;
  // A large release stands mostly beyond the walls, each ant with its label: those are
  // neither rasterised nor kept.
  if (whollyOff(X, Y, Text)) return;
  const TextView t = textView(Text);
  if (Brush.Style == TBrushStyle::bsSolid) {
    const uint32_t fill = ToPixel(Brush.Color);
    touch(X, Y, int64_t{X} + t.advance, int64_t{Y} + t.height);
    for (int32_t y = Y; y < Y + t.height; ++y) hspan(X, X + t.advance - 1, y, fill);
  }
  if (t.box.isEmpty()) return;
  touch(int64_t{X} + t.box.left(), int64_t{Y} + t.box.top(), int64_t{X} + t.box.right() + 1,
        int64_t{Y} + t.box.bottom() + 1);
  const uint32_t ink = ToPixel(Font.Color);
  if (int64_t{X} + t.box.left() >= 0 && int64_t{Y} + t.box.top() >= 0 &&
      int64_t{X} + t.box.right() < width_ && int64_t{Y} + t.box.bottom() < height_) {
    // Wholly on the image: the runs need no clipping.
    uint32_t* origin = bits_ + int64_t{Y} * stride_ + X;
    for (uint32_t i = 0; i < t.count; ++i) {
      const TextImage::Run& r = t.runs[i];
      uint32_t* p = origin + r.dy * stride_ + r.dx;
      for (int32_t k = 0; k < r.len; ++k) p[k] = ink;
    }
    return;
  }
  for (uint32_t i = 0; i < t.count; ++i) {
    const TextImage::Run& r = t.runs[i];
    hspan(X + r.dx, X + r.dx + r.len - 1, Y + r.dy, ink);
  }
}

void TQImageCanvas::Draw(int32_t X, int32_t Y, const TPicture& Picture) {
  if (!begin()) return;
  // A picture has pixels of its own: each becomes a square of scale_ pixels.
  const int32_t s = scale_;
  touch(int64_t{X} * s, int64_t{Y} * s, (int64_t{X} + Picture.Width) * s,
        (int64_t{Y} + Picture.Height) * s);
  for (int32_t j = 0; j < Picture.Height * s; ++j) {
    for (int32_t i = 0; i < Picture.Width * s; ++i) {
      plot(X * s + i, Y * s + j,
           0xFF000000u | Picture.Pixels[static_cast<size_t>(j / s) * Picture.Width + i / s]);
    }
  }
}

TPicture ToPicture(const QImage& image) {
  // One fixed 32-bit layout lets the rows be copied whole. A null image gives a picture of size 0
  // x 0.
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
