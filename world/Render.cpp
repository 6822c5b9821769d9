#include <algorithm>
#include <cmath>
#include <string>

#include "platform/Numbers.h"
#include "world/World.h"

namespace {

/// Raw back-surface value of the box's floor: RGB(0, 128, 0) on a 32-bit surface.
constexpr uint32_t kFloorFill = 0x8000;

int32_t markerX(const TDoublePoint& p) {
  return TruncToInt32(p.X);
}
int32_t markerY(const TDoublePoint& p) {
  return TruncToInt32(p.Y);
}

}  // namespace

void TWorld::RenderFrame(TDrawSurface& surface, int32_t frameRate) {
  surface.Fill(kFloorFill);
  TCanvas& canvas = surface.Canvas();
  // Objects that asked to leave go before anything is drawn, so they are not drawn;
  // marks found spent now are drawn once more and go at the next frame's purge.
  EndFrame();
  DrawMarkers(canvas);
  DrawObjects(canvas);
  DrawHighlight(canvas);
  DrawOverlay(canvas, frameRate);
  surface.ReleaseCanvas();
  surface.Flip();
}

void TWorld::DrawMarkers(TCanvas& Canvas) const {
  const int32_t tx = markerX(Context().InPoint);
  const int32_t ty = markerY(Context().InPoint);
  const int32_t ox = markerX(Context().OutPoint);
  const int32_t oy = markerY(Context().OutPoint);
  Canvas.Brush.Style = TBrushStyle::bsSolid;
  Canvas.Brush.Color = clBlack;
  Canvas.Pen.Style = TPenStyle::psSolid;
  Canvas.Pen.Color = clBlack;
  Canvas.Ellipse(tx - 8, ty - 8, tx + 8, ty + 8);
  Canvas.Ellipse(ox - 8, oy - 8, ox + 8, oy + 8);
  if (Context().ShowIndicators) {
    Canvas.Pen.Color = clMoneyGreen;
    Canvas.Pen.Style = TPenStyle::psDot;
    Canvas.Brush.Style = TBrushStyle::bsClear;
    Canvas.MoveTo(tx, ty);
    Canvas.LineTo(ox, oy);
  }
  // The ants' labels rely on this font and the clear brush (they never set a font).
  Canvas.Font.Color = clBlack;
  Canvas.Font.Name = "Arial";
  Canvas.Font.Size = 8;
  Canvas.Brush.Style = TBrushStyle::bsClear;
  Canvas.TextOut(tx + 10, ty, "IN");
  Canvas.TextOut(ox + 10, oy, "OUT");
  DrawMarkerHint(Canvas, Context().InPoint, "IN");
  DrawMarkerHint(Canvas, Context().OutPoint, "OUT");
}

void TWorld::DrawMarkerHint(TCanvas& Canvas, const TDoublePoint& p, const char* label) const {
  // Only a marker wholly beyond the box, in a box large enough to show where it went.
  // The marker stays where it is; the simulation keeps positions outside the area.
  const int32_t x = markerX(p), y = markerY(p);
  if (FAreaWidth < 40 || FAreaHeight < 40) return;
  if (x + 8 > 0 && x - 8 < FAreaWidth && y + 8 > 0 && y - 8 < FAreaHeight) return;
  const int32_t hx = std::clamp(x, 10, FAreaWidth - 11);
  const int32_t hy = std::clamp(y, 10, FAreaHeight - 11);
  // A hollow circle at the edge, a stroke from it towards the marker, and its name; the
  // canvas is left as it was, for the objects drawn next.
  const TPen pen = Canvas.Pen;
  const TBrush brush = Canvas.Brush;
  const TFont font = Canvas.Font;
  Canvas.Pen.Style = TPenStyle::psSolid;
  Canvas.Pen.Color = clYellow;
  Canvas.Brush.Style = TBrushStyle::bsClear;
  Canvas.Ellipse(hx - 8, hy - 8, hx + 8, hy + 8);
  const double dx = x - hx, dy = y - hy;
  const double length = std::sqrt(dx * dx + dy * dy);
  Canvas.MoveTo(hx, hy);
  Canvas.LineTo(hx + static_cast<int32_t>(10 * dx / length),
                hy + static_cast<int32_t>(10 * dy / length));
  Canvas.Font.Color = clYellow;
  Canvas.TextOut(hx + 10 <= FAreaWidth - 30 ? hx + 10 : hx - 34, hy - 6, label);
  Canvas.Pen = pen;
  Canvas.Brush = brush;
  Canvas.Font = font;
}

void TWorld::DrawObjects(TCanvas& Canvas) const {
  const size_t n = FObjects.Count();
  // With tens of thousands of ants their objects are not in the cache, and each draw
  // waits on its own: the objects a few places ahead are fetched meanwhile.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) FetchObject(i + kAhead);
    FObjects[i]->Draw(Canvas);
  }
}

void TWorld::DrawHighlight(TCanvas& Canvas) const {
  const TSimObject* o = FHighlight ? FObjects.Find(FHighlight) : nullptr;
  if (!o) return;
  const TPen pen = Canvas.Pen;
  const TBrush brush = Canvas.Brush;
  Canvas.Brush.Style = TBrushStyle::bsClear;
  Canvas.Pen.Style = TPenStyle::psSolid;
  Canvas.Pen.Color = clAqua;
  auto ring = [&](const TSimObject& x, int32_t r) {
    const int32_t cx = TruncToInt32(x.FX), cy = TruncToInt32(x.FY);
    Canvas.Ellipse(cx - r, cy - r, cx + r + 1, cy + r + 1);
  };
  ring(*o, o->IsPheromone() ? 5 : 9);
  if (const auto* a = o->IsMobile() ? dynamic_cast<const TAnt*>(o) : nullptr) {
    for (const TObjId id : a->FTrail)
      if (const TSimObject* m = FObjects.Find(id)) ring(*m, 3);
  }
  Canvas.Pen = pen;
  Canvas.Brush = brush;
}

void TWorld::DrawOverlay(TCanvas& Canvas, int32_t frameRate) const {
  Canvas.Font.Color = clWhite;
  Canvas.Font.Name = "Courier New";
  Canvas.Font.Size = 8;
  Canvas.Brush.Style = TBrushStyle::bsClear;
  const char sep = FormatSettings.DecimalSeparator;
  if (FLog.FTimerRunning) {
    const double seconds = FLog.Elapsed() / 1000.0;
    Canvas.TextOut(10, FAreaHeight - 30, FormatFixed(seconds, 2, sep));
  }
  if (Context().ShowIndicators) {
    // The three prefixes are 25 characters each, so the colons line up.
    Canvas.TextOut(10, 5, "                    fps: " + std::to_string(frameRate));
    Canvas.TextOut(10, 15, "                   area: " + std::to_string(area()) + " sq. pixels");
    Canvas.TextOut(10, 25,
                   "distance from IN to OUT: " + FormatFixed(MarkerDistance(), 1, sep) + " pixels");
    if (!FStatusText.empty()) Canvas.TextOut(10, 35, FStatusText);
  }
}
