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
  PurgeRemoved();
  PurgeArrived();
  CollectSpent();
  DrawMarkers(canvas);
  DrawObjects(canvas);
  DrawOverlay(canvas, frameRate);
  surface.ReleaseCanvas();
  surface.Flip();
}

void TWorld::DrawMarkers(TCanvas& Canvas) {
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
}

void TWorld::DrawObjects(TCanvas& Canvas) {
  const size_t n = FObjects.Count();
  for (size_t i = 0; i < n; ++i) FObjects[i]->Draw(Canvas);
}

void TWorld::DrawOverlay(TCanvas& Canvas, int32_t frameRate) {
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
