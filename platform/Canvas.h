#pragma once

#include <string>
#include <vector>

#include "platform/Color.h"
#include "platform/Rect.h"

enum class TPenStyle { psSolid, psDot };
enum class TBrushStyle { bsSolid, bsClear };

struct TPen {
  TColor Color = clBlack;
  TPenStyle Style = TPenStyle::psSolid;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

struct TFont {
  std::string Name = "Arial";
  int Size = 8;  ///< points, at 96 pixels per inch
  TColor Color = clBlack;
};

/// A small picture of 0xAARRGGBB pixels, row by row, for copying onto a canvas.
struct TPicture {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> Pixels;
};

/// The drawing interface the simulation draws through. Pen, brush and font are plain
/// state that persists between calls (and frames); each primitive uses the state it finds.
///
/// Pixel rules every implementation keeps: a Rectangle or Ellipse box excludes its right
/// and bottom edge, LineTo does not paint its end pixel, nothing is antialiased, and
/// TextOut places the text's top-left corner at (X, Y) in the font colour, with the
/// brush colour behind it only when the brush is solid.
class TCanvas {
 public:
  TPen Pen;
  TBrush Brush;
  TFont Font;
  TPoint PenPos;

  virtual ~TCanvas() = default;

  virtual void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) = 0;
  virtual void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) = 0;
  virtual void MoveTo(int32_t X, int32_t Y) { PenPos = {X, Y}; }
  /// Draws from PenPos to (X, Y), end pixel excluded, and moves PenPos there.
  virtual void LineTo(int32_t X, int32_t Y) = 0;
  /// Counter-clockwise arc of the box's ellipse from the ray through (X3, Y3) to the ray
  /// through (X4, Y4); equal rays give the whole ellipse.
  virtual void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                   int32_t X4, int32_t Y4) = 0;
  virtual void TextOut(int32_t X, int32_t Y, const std::string& Text) = 0;
  /// Copies a picture unscaled and opaque with its top-left corner at (X, Y).
  virtual void Draw(int32_t X, int32_t Y, const TPicture& Picture) = 0;

  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
};

/// Font size in points to pixels at 96 pixels per inch, rounded as the original
/// platform did ("Arial" 8 is 11 px).
inline int FontPixelSize(int points) {
  return (points * 96 + 36) / 72;
}

/// A canvas that keeps its state and paints nothing: for headless runs and benchmarks.
class TNullCanvas : public TCanvas {
 public:
  void Rectangle(int32_t, int32_t, int32_t, int32_t) override {}
  void Ellipse(int32_t, int32_t, int32_t, int32_t) override {}
  void LineTo(int32_t X, int32_t Y) override { PenPos = {X, Y}; }
  void Arc(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void TextOut(int32_t, int32_t, const std::string&) override {}
  void Draw(int32_t, int32_t, const TPicture&) override {}
};
