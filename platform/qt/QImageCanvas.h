#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/Canvas.h"

/// The canvas on a 32-bit QImage. Rectangles, ellipses, arcs and lines are rasterised
/// here, pixel by pixel, so their pixels are exact and fast. Text is laid out and
/// rasterised by QPainter (antialiasing off) once per font, colour and string, and then
/// copied from that cache.
class TQImageCanvas : public TCanvas {
 public:
  explicit TQImageCanvas(QImage* image = nullptr) : image_(image) {}
  ~TQImageCanvas() override = default;

  /// Points the canvas at another image (after a resize).
  void SetImage(QImage* image);
  /// Device pixels per unit of the canvas's coordinates: at 2 a screen at twice the
  /// density gets shapes and text drawn at its own pixels (outlines and lines 2 pixels
  /// thick, text at twice the size), not pixel-doubled. At 1 every pixel is as the
  /// original platform drew it.
  void SetScale(int scale);
  int Scale() const { return scale_; }
  /// Ends drawing for a frame. The canvas holds nothing between calls, so this only
  /// marks the point where the surface's owner may read the image.
  void Release();
  /// Boxes around everything drawn since the last ClearDirty (over-estimated for text),
  /// clipped to the image; a long line gives a chain of small boxes.
  const std::vector<QRect>& Dirty() const { return dirty_; }
  /// Forgets the boxes but keeps their storage: a busy frame lists thousands.
  void ClearDirty() { dirty_.clear(); }
  /// How many texts it has rasterised; drawing one it keeps costs none.
  size_t TextsRasterised() const { return rasterised_; }

  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void LineTo(int32_t X, int32_t Y) override;
  void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
           int32_t Y4) override;
  void TextOut(int32_t X, int32_t Y, const std::string& Text) override;
  void Draw(int32_t X, int32_t Y, const TPicture& Picture) override;

 private:
  // The primitives in device pixels, as the original platform drew them.
  void rectangle1(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void ellipse1(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void arc1(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
            int32_t Y4);
  /// A dotted pen alternates every `dotRun` pixels (the scale: dots stay as long as wide).
  void line1(int64_t x0, int64_t y0, int64_t X, int64_t Y, int64_t dotRun = 1);
  /// Draws a closed shape at scale_: its outline as scale_ nested 1-pixel outlines, the
  /// brush only in the innermost.
  template <class F>
  void nested(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, F draw1);
  void plot(int32_t x, int32_t y, uint32_t argb);
  void hspan(int32_t x1, int32_t x2, int32_t y, uint32_t argb);  // x1..x2 inclusive

  void touch(int64_t x1, int64_t y1, int64_t x2, int64_t y2);  // half-open box
  /// Takes the image's pixel memory at the first primitive after SetImage or Release, so
  /// that a frame of thousands of primitives asks the image once.
  bool begin() { return bits_ != nullptr || fetchBits(); }
  bool fetchBits();

  QImage* image_;
  int scale_ = 1;
  uint32_t* bits_ = nullptr;
  qsizetype stride_ = 0;  // in pixels
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<QRect> dirty_;
  /// A text as QPainter draws it without smoothing: its painted pixels as runs relative
  /// to the text's top-left corner, so that drawing it again is a copy of those runs.
  struct TextImage {
    struct Run {
      int16_t dx, dy, len;
    };
    std::vector<Run> runs;
    QRect box;        // of the runs, relative to (X, Y)
    int advance = 0;  // background box for a solid brush
    int height = 0;
  };
  const TextImage& textImage(const std::string& text);
  /// What drawing a cached text reads of it.
  struct TextView {
    const TextImage::Run* runs;
    uint32_t count;
    int16_t advance, height;
    QRect box;
  };
  TextView textView(const std::string& text);
  /// A font's rasterised texts in two generations: those drawn since the last turn, and
  /// the ones before it. A text found among the older is moved to the newer; at a turn
  /// (the newer full) the older are dropped. So what every frame draws stays cached, even
  /// a name for each of tens of thousands of ants, while labels no longer drawn go.
  struct FontTexts {
    std::unordered_map<std::string, TextImage> now, before;
    int lineHeight = -1;  ///< in pixels, at the scale; -1 until measured
    int widest = 0;       ///< the widest character's advance
  };
  /// Whether nothing of the text at (X, Y), in pixels, can land on the image, without
  /// rasterising it: a text's pixels lie within twice its line height around its line.
  bool whollyOff(int32_t X, int32_t Y, const std::string& Text);
  /// Texts a generation holds before it turns over: more than a frame of 100,000 ants
  /// draws, so that no text drawn every frame is rasterised again.
  static constexpr size_t kTextsPerGeneration = 65536;
  /// Makes the canvas's font the current one.
  FontTexts& currentFont();

  /// Texts by font ("name/size"), then by string; the current font's map is kept at hand.
  std::unordered_map<std::string, FontTexts> texts_;
  std::string currentName_;
  int currentSize_ = 0;
  FontTexts* currentFont_ = nullptr;
  /// A table in front of those maps, for short texts: a frame asks for the same labels
  /// thousands of times, and a lookup in a map waits on two or three of its nodes, which
  /// a frame's pixels have pushed out of the processor's cache. Each text (placed by a
  /// hash of it, the next free place when taken) holds what drawing it reads, so a
  /// repeated text costs one small read. At most half its places are taken, within
  /// bounds: each of tens of thousands of ants has a name of its own.
  struct RecentText {
    char key[22];
    uint8_t len = kNoText;
    uint32_t hash = 0;
    const FontTexts* font = nullptr;
    TextView view{};
  };
  size_t placeOf(uint32_t hash) const;
  void putRecent(const RecentText& text);
  void forgetRecent();
  static constexpr uint8_t kNoText = 0xFF;
  static constexpr size_t kFewestRecentTexts = 1024;  // powers of two
  static constexpr size_t kMostRecentTexts = 131072;  // two places for each text a generation keeps
  std::vector<RecentText> recent_;
  size_t recentCount_ = 0;
  size_t rasterised_ = 0;

  /// An ellipse of a given box size, row by row: the span of pixels whose centres lie
  /// inside, and the interior part of it (pixels whose four neighbours are inside too).
  struct EllipseRow {
    int32_t first, last;      // span, box-relative; empty when first > last
    int32_t inFirst, inLast;  // interior; empty when inFirst > inLast
  };
  /// The same shape as runs of outline and of interior pixels, for an ellipse that lies
  /// wholly on the image: drawn without clipping, run by run.
  struct EllipseRun {
    int32_t dy, dx, len;
  };
  struct EllipseShape {
    std::vector<EllipseRow> rows;
    std::vector<EllipseRun> outline, interior;
  };
  const EllipseShape& ellipseShape(int32_t w, int32_t h);
  std::unordered_map<uint64_t, EllipseShape> ellipses_;
  // The last shape asked for: most frames draw one sensing circle after another.
  uint64_t lastEllipseKey_ = UINT64_MAX;
  const EllipseShape* lastEllipse_ = nullptr;
};

/// A TColor as the 0xAARRGGBB pixel of a 32-bit image.
inline uint32_t ToPixel(TColor c) {
  return 0xFF000000u | (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) |
         GetBValue(c);
}

/// A QImage as a canvas picture, and back.
TPicture ToPicture(const QImage& image);

/// The font the canvas uses for a TFont: pixel size from points at 96 dpi, no smoothing.
QFont ToQFont(const TFont& font);
