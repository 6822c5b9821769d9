#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <string>
#include <utility>

#include "platform/qt/QImageCanvas.h"

namespace {

// Opaque, because px forces full alpha on what it reads and the two are compared directly.
constexpr uint32_t kBack = 0xFF008000u;

QImage blank(int w = 40, int h = 40) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(kBack);
  return img;
}

uint32_t px(const QImage& img, int x, int y) {
  return img.pixel(x, y) | 0xFF000000u;
}

/// Bounding box of the pixels that differ from the background.
QRect painted(const QImage& img) {
  // Starts as a null rectangle, so an image without changes returns an empty one.
  QRect r;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (px(img, x, y) != kBack) r |= QRect(x, y, 1, 1);
  return r;
}

}  // namespace

// Rectangle(7, 17, 13, 23) covers columns 7 to 12 and rows 17 to 22, hence 6 by 6. The ellipse
// from 10 to 26 is 16 wide by the same rule.
TEST(QImageCanvas, BoxesExcludeTheirRightAndBottomEdge) {
  for (bool ellipse : {false, true}) {
    QImage img = blank();
    TQImageCanvas c(&img);
    c.Brush.Color = clYellow;
    c.Pen.Color = clBlack;
    if (ellipse) {
      c.Ellipse(10, 10, 26, 26);
    } else {
      c.Rectangle(7, 17, 13, 23);
    }
    const QRect r = painted(img);
    EXPECT_EQ(r, ellipse ? QRect(10, 10, 16, 16) : QRect(7, 17, 6, 6));
    if (!ellipse) {
      EXPECT_EQ(px(img, 7, 17), ToPixel(clBlack));
      EXPECT_EQ(px(img, 9, 19), ToPixel(clYellow));
    } else {
      EXPECT_EQ(px(img, 18, 18), ToPixel(clYellow));
      EXPECT_EQ(px(img, 10, 18), ToPixel(clBlack));
      EXPECT_EQ(px(img, 10, 10), kBack);  // round, not square
    }
  }
}

TEST(QImageCanvas, AClearBrushLeavesTheInsideAlone) {
  QImage img = blank();
  TQImageCanvas c(&img);
  c.Brush.Style = TBrushStyle::bsClear;
  c.Pen.Color = clWhite;
  c.Ellipse(5, 5, 35, 35);
  EXPECT_EQ(px(img, 20, 20), kBack);
  EXPECT_EQ(px(img, 5, 20), ToPixel(clWhite));
}

TEST(QImageCanvas, AShapeCutByTheEdgeKeepsTheShapeOfAWholeOne) {
  // A wholly visible shape is drawn without clipping, one cut by an edge with it: the
  // pixels they share must agree.
  struct Case {
    bool ellipse;
    int w, h;
    bool filled;
  };
  for (const Case& k :
       {Case{true, 4, 4, true}, Case{true, 7, 5, true}, Case{true, 90, 90, false},
        Case{true, 181, 181, false}, Case{true, 31, 60, true}, Case{false, 6, 6, true},
        Case{false, 1, 5, true}, Case{false, 2, 1, true}, Case{false, 9, 4, false}}) {
    SCOPED_TRACE(testing::Message()
                 << (k.ellipse ? "ellipse " : "rectangle ") << k.w << " x " << k.h);
    QImage whole = blank(k.w + 20, k.h + 20);
    QImage cut = blank(k.w + 20, k.h + 20);
    for (QImage* img : {&whole, &cut}) {
      TQImageCanvas c(img);
      c.Brush.Style = k.filled ? TBrushStyle::bsSolid : TBrushStyle::bsClear;
      c.Brush.Color = clYellow;
      c.Pen.Color = clBlack;
      const int at = img == &whole ? 10 : -3;
      if (k.ellipse) {
        c.Ellipse(at, at, at + k.w, at + k.h);
      } else {
        c.Rectangle(at, at, at + k.w, at + k.h);
      }
    }
    for (int y = 0; y + 13 < whole.height(); ++y)
      for (int x = 0; x + 13 < whole.width(); ++x)
        ASSERT_EQ(px(whole, x + 13, y + 13), px(cut, x, y));
    EXPECT_EQ(painted(whole), QRect(10, 10, k.w, k.h));
  }
}

TEST(QImageCanvas, TextCutByTheEdgeKeepsTheShapeOfWholeText) {
  QImage whole = blank(100, 30);
  QImage cut = blank(100, 30);
  for (QImage* img : {&whole, &cut}) {
    TQImageCanvas c(img);
    c.Brush.Style = TBrushStyle::bsClear;
    c.Font.Color = clWhite;
    const int at = img == &whole ? 10 : -4;
    c.TextOut(at, at, "ant_1234");
  }
  ASSERT_FALSE(painted(whole).isEmpty());
  for (int y = 0; y + 14 < whole.height(); ++y)
    for (int x = 0; x + 14 < whole.width(); ++x)
      ASSERT_EQ(px(whole, x + 14, y + 14), px(cut, x, y));
}

// At this size the shape is a square without its corners: (8, 8) stays background, its neighbours
// are painted.
TEST(QImageCanvas, ASmallMarkIsARoundedFourByFour) {
  QImage img = blank();
  TQImageCanvas c(&img);
  c.Brush.Color = c.Pen.Color = clNavy;
  c.Ellipse(8, 8, 12, 12);
  EXPECT_EQ(painted(img), QRect(8, 8, 4, 4));
  EXPECT_EQ(px(img, 8, 8), kBack);
  EXPECT_EQ(px(img, 9, 8), ToPixel(clNavy));
  EXPECT_EQ(px(img, 8, 9), ToPixel(clNavy));
}

// From x = 5 to 15 the pixels 5 to 14 are painted, ten in all. The pen still moves to 15, so a
// following line starts on the pixel left out and joins without a gap.
TEST(QImageCanvas, LinesLeaveOutTheirEndPixel) {
  QImage img = blank();
  TQImageCanvas c(&img);
  c.Pen.Color = clRed;
  c.MoveTo(5, 5);
  c.LineTo(15, 5);
  EXPECT_EQ(painted(img), QRect(5, 5, 10, 1));
  EXPECT_EQ(c.PenPos, (TPoint{15, 5}));
  QImage dots = blank();
  TQImageCanvas d(&dots);
  d.Pen.Style = TPenStyle::psDot;
  d.MoveTo(0, 0);
  d.LineTo(10, 0);
  EXPECT_NE(px(dots, 0, 0), kBack);
  EXPECT_EQ(px(dots, 1, 0), kBack);  // the gaps stay unpainted
  EXPECT_NE(px(dots, 2, 0), kBack);
}

TEST(QImageCanvas, AnArcWithEqualRaysIsTheWholeCircle) {
  QImage full = blank(48, 48);
  TQImageCanvas a(&full);
  a.Pen.Color = clRed;
  // The box comes first, then a point on the start ray and one on the end ray. Both are the top
  // centre here, which means a full turn and not an empty arc.
  a.Arc(0, 0, 48, 48, 24, 0, 24, 0);
  QImage ring = blank(48, 48);
  TQImageCanvas b(&ring);
  b.Brush.Style = TBrushStyle::bsClear;
  b.Pen.Color = clRed;
  b.Ellipse(0, 0, 48, 48);
  EXPECT_EQ(full, ring);
  // The upper half only: counter-clockwise from the right to the left.
  QImage half = blank(48, 48);
  TQImageCanvas h(&half);
  h.Pen.Color = clRed;
  // Starts at the right (48, 24) and ends at the left (0, 24), passing over the top.
  h.Arc(0, 0, 48, 48, 48, 24, 0, 24);
  EXPECT_NE(px(half, 24, 0), kBack);
  EXPECT_EQ(px(half, 24, 47), kBack);
}

TEST(QImageCanvas, TextIsDrawnInTheFontColourWithoutBackground) {
  QImage img = blank(100, 30);
  TQImageCanvas c(&img);
  c.Brush.Style = TBrushStyle::bsClear;
  c.Font.Color = clWhite;
  c.TextOut(2, 2, "IN");
  c.Release();
  const QRect r = painted(img);
  // With nothing painted, the loop below would have no pixel to check and would pass.
  ASSERT_FALSE(r.isEmpty());
  EXPECT_GE(r.top(), 2);
  EXPECT_LE(r.bottom(), 2 + 14);
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const uint32_t p = px(img, x, y);
      EXPECT_TRUE(p == kBack || p == ToPixel(clWhite)) << x << "," << y;  // no smoothing
    }
}

TEST(QImageCanvas, ATextDrawsTheSameWhateverWasDrawnBefore) {
  // A canvas keeps the texts it drew: drawn again after thousands of others (more than its
  // small table of recent texts holds) and in another font in between, a text must give
  // the pixels a fresh canvas gives it.
  auto alone = [](const std::string& text, int32_t size) {
    QImage img = blank(120, 40);
    TQImageCanvas c(&img);
    c.Brush.Style = TBrushStyle::bsClear;
    c.Font.Color = clWhite;
    c.Font.Size = size;
    c.TextOut(4, 4, text);
    c.Release();
    return img;
  };
  const QImage small = alone("ant_17", 8), large = alone("ant_17", 12);
  ASSERT_NE(small, large);
  QImage scratch = blank(120, 40);
  TQImageCanvas c(&scratch);
  c.Brush.Style = TBrushStyle::bsClear;
  c.Font.Color = clWhite;
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < 3000; ++k) c.TextOut(4, 4, "ant_" + std::to_string(k * 7 + round));
    for (const auto& [size, want] : {std::pair{12, &large}, std::pair{8, &small}}) {
      QImage img = blank(120, 40);
      c.SetImage(&img);
      c.Font.Size = size;
      c.TextOut(4, 4, "ant_17");
      c.Release();
      EXPECT_EQ(img, *want) << "round " << round << ", size " << size;
      c.SetImage(&scratch);
    }
  }
}

TEST(QImageCanvas, ATextDrawnEveryFrameIsNotRasterisedAgainWhenTheCacheIsFull) {
  // Frames of one label and twenty thousand others never drawn again, past what the
  // canvas keeps of them: the label stays kept, and draws as on a fresh canvas.
  auto label = [](TQImageCanvas& c) {
    c.Brush.Style = TBrushStyle::bsClear;
    c.Font.Color = clWhite;
    c.TextOut(4, 4, "ant_17");
  };
  QImage want = blank(120, 40);
  {
    TQImageCanvas fresh(&want);
    label(fresh);
    fresh.Release();
  }
  QImage scratch = blank(120, 40);
  TQImageCanvas c(&scratch);
  constexpr int kFrames = 4, kOthers = 20000;
  for (int frame = 0; frame < kFrames; ++frame) {
    label(c);
    for (int k = 0; k < kOthers; ++k) c.TextOut(4, 4, "o" + std::to_string(frame * kOthers + k));
  }
  QImage img = blank(120, 40);
  c.SetImage(&img);
  label(c);
  c.Release();
  EXPECT_EQ(c.TextsRasterised(), size_t{1 + kFrames * kOthers});
  EXPECT_EQ(img, want);
}

TEST(QImageCanvas, ATextBeyondTheImageIsLeftOutOnlyWhereNoneOfItWouldShow) {
  // Swept around a small image, every text (over a clear or a solid brush, at scale 1 and
  // 2) must give the pixels of the same text drawn on a far larger image and cut to the
  // small one's place.
  constexpr int kW = 120, kH = 40, kMargin = 400;
  int shown = 0;
  for (const int scale : {1, 2}) {
    QImage small = blank(kW * scale, kH * scale);
    QImage large = blank((kW + 2 * kMargin) * scale, (kH + 2 * kMargin) * scale);
    const QImage untouched = small;
    TQImageCanvas c(&small), onLarge(&large);
    for (const TBrushStyle style : {TBrushStyle::bsClear, TBrushStyle::bsSolid}) {
      for (TQImageCanvas* canvas : {&c, &onLarge}) {
        canvas->SetScale(scale);
        canvas->Brush.Style = style;
        canvas->Brush.Color = clNavy;
        canvas->Font.Color = clWhite;
      }
      for (int32_t y = -50; y <= kH + 30; y += 3) {
        for (int32_t x = -300; x <= kW + 30; x += 7) {
          small.fill(kBack);
          large.fill(kBack);
          c.SetImage(&small);
          c.TextOut(x, y, "ant_1234");
          c.Release();
          onLarge.SetImage(&large);
          onLarge.TextOut(x + kMargin, y + kMargin, "ant_1234");
          onLarge.Release();
          ASSERT_EQ(small, large.copy(kMargin * scale, kMargin * scale, kW * scale, kH * scale))
              << x << ", " << y << " at scale " << scale;
          shown += small != untouched;
        }
      }
    }
  }
  EXPECT_GT(shown, 100);
  // Far beyond each edge, nothing is rasterised.
  QImage img = blank(kW, kH);
  TQImageCanvas fresh(&img);
  for (const auto& [x, y] : {std::pair{-1000, 10}, std::pair{kW + 100, 10}, std::pair{10, -200},
                             std::pair{10, kH + 200}})
    fresh.TextOut(x, y, "ant_1234");
  EXPECT_EQ(fresh.TextsRasterised(), 0u);
}

namespace {

/// What a canvas of this scale paints for `draw` on an image of 40 x 30 units.
QImage drawnAt(int scale, const std::function<void(TQImageCanvas&)>& draw) {
  QImage img = blank(40 * scale, 30 * scale);
  TQImageCanvas c(&img);
  c.SetScale(scale);
  c.Pen.Color = clNavy;
  c.Brush.Color = clYellow;
  draw(c);
  c.Release();
  return img;
}

int count(const QImage& img, uint32_t pixel) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += px(img, x, y) == pixel;
  return n;
}

}  // namespace

TEST(QImageCanvas, AtScaleTwoShapesAreDrawnAtThePixelsNotDoubled) {
  // A rectangle is exact at any scale: twice the box, its outline two pixels thick.
  const auto rect = [](TQImageCanvas& c) { c.Rectangle(5, 4, 15, 12); };
  const QImage one = drawnAt(1, rect), two = drawnAt(2, rect);
  EXPECT_EQ(two, one.scaled(80, 60));  // nearest: the same pixels, each a 2 x 2 square
  // An ellipse: within twice its box, a two-pixel outline on its middle row, and about
  // four times the pixels, but not the doubled pixels of the one drawn at 1.
  const auto disc = [](TQImageCanvas& c) { c.Ellipse(4, 4, 20, 20); };
  const QImage e1 = drawnAt(1, disc), e2 = drawnAt(2, disc);
  EXPECT_EQ(painted(e2), QRect(8, 8, 32, 32));
  EXPECT_EQ(px(e2, 8, 24), ToPixel(clNavy));
  EXPECT_EQ(px(e2, 9, 24), ToPixel(clNavy));
  EXPECT_EQ(px(e2, 10, 24), ToPixel(clYellow));
  EXPECT_NEAR(count(e2, ToPixel(clYellow)) + count(e2, ToPixel(clNavy)),
              4.0 * (count(e1, ToPixel(clYellow)) + count(e1, ToPixel(clNavy))), 40.0);
  EXPECT_NE(e2, e1.scaled(80, 60));
  // A dotted line keeps its dots as long as they are wide; its end is not painted.
  const QImage dots = drawnAt(2, [](TQImageCanvas& c) {
    c.Pen.Style = TPenStyle::psDot;
    c.MoveTo(2, 3);
    c.LineTo(10, 3);
  });
  std::string row;
  for (int x = 4; x < 22; ++x) row += px(dots, x, 6) == ToPixel(clNavy) ? '#' : '.';
  EXPECT_EQ(row, "##..##..##..##....");
  EXPECT_EQ(px(dots, 4, 7), ToPixel(clNavy));  // two pixels thick
  // Text is rasterised at twice the size, at twice the place.
  const auto text = [](TQImageCanvas& c) {
    c.Font.Name = "Arial";
    c.Font.Size = 8;
    c.Font.Color = clBlack;
    c.Brush.Style = TBrushStyle::bsClear;
    c.TextOut(3, 2, "IN");
  };
  const QRect t1 = painted(drawnAt(1, text)), t2 = painted(drawnAt(2, text));
  EXPECT_NEAR(t2.height(), 2 * t1.height(), 2);
  EXPECT_NEAR(t2.left(), 2 * t1.left(), 2);
}
