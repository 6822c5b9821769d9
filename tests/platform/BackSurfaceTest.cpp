#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "platform/Clock.h"
#include "platform/qt/BackSurface.h"
#include "settings/Params.h"
#include "support/RecordingCanvas.h"
#include "world/World.h"

namespace {

/// A busy box: ants of both kinds with their labels, circles and lines, and the marks
/// they lay, drawn as the window draws them.
struct TBusyBox {
  TWorld world;
  explicit TBusyBox(int ants) {
    world.SetAreaSize(300, 200);
    world.PlaceMarkers();
    world.SetShowIndicators(true);
    world.ReleaseAnts(ants / 2, asRegular, BuiltInAntParams());
    world.ReleaseAnts(ants / 2, asSearching, BuiltInAntParams());
  }
};

}  // namespace

TEST(BackSurface, FramesDrawnAsideMatchFramesDrawnInPlace) {
  // Two identical worlds, one drawn on this thread and one on the drawing thread: every
  // frame's back surface and every region sent to the screen must agree.
  TManualClock clock(0);
  TBusyBox inPlace(60), aside(60);
  TBackSurface here, there;
  here.Resize(300, 200);
  there.Resize(300, 200);
  there.SetDrawAside(true);
  QRegion shownHere, shownThere;
  here.OnShown = [&](const QRegion& r) { shownHere += r; };
  there.OnShown = [&](const QRegion& r) { shownThere += r; };
  for (int frame = 1; frame <= 240; ++frame) {
    clock.Set(static_cast<uint32_t>(frame * 1000 / 60));
    inPlace.world.RunFrame(here, 60);
    aside.world.RunFrame(there, 60);
    if (frame % 40 != 0) continue;
    // Image() waits for the frame being drawn aside.
    ASSERT_EQ(here.Image(), there.Image()) << "frame " << frame;
    EXPECT_EQ(shownHere, shownThere) << "frame " << frame;
    EXPECT_FALSE(shownHere.isEmpty());
    shownHere = shownThere = QRegion();
  }
  EXPECT_EQ(inPlace.world.Objects().Count(), aside.world.Objects().Count());
}

TEST(BackSurface, AFrameHasThePixelsOfEveryPrimitivePaintedInTurn) {
  // A crowd released at IN stands in rings, many ants alike: the surface paints each
  // primitive once, and must still give the pixels of painting them all, in order.
  TManualClock clock(0);
  TBusyBox box(600);
  TBackSurface surface;
  surface.Resize(300, 200);
  for (int frame = 1; frame <= 90; ++frame) {
    clock.Set(static_cast<uint32_t>(frame * 1000 / 60));
    box.world.RunFrame(surface, 60);
    if (frame % 30 != 0) continue;
    TDrawList list;
    box.world.DrawMarkers(list);
    box.world.DrawObjects(list);
    box.world.DrawOverlay(list, 60);
    QImage every(300, 200, QImage::Format_RGB32);
    every.fill(0xFF008000u);
    TQImageCanvas canvas(&every);
    list.Replay(canvas);
    canvas.Release();
    ASSERT_EQ(surface.Image(), every) << "frame " << frame;
    TRecordingCanvas all, shown;
    list.Replay(all);
    list.ReplayShown(shown);
    EXPECT_LT(shown.calls.size() * 10, all.calls.size() * 9) << "frame " << frame;  // a tenth alike
  }
}

TEST(BackSurface, OnlyTheTilesThatChangedReachTheScreen) {
  // One small mark in a large box: the screen is sent a tile or two, not the box.
  for (bool drawAside : {false, true}) {
    TBackSurface surface;
    surface.Resize(640, 480);
    surface.SetDrawAside(drawAside);
    QRegion shown;
    surface.OnShown = [&](const QRegion& r) { shown += r; };
    auto frame = [&](int x) {
      shown = QRegion();
      surface.Fill(0x8000);
      surface.Canvas().Brush.Color = clNavy;
      surface.Canvas().Pen.Color = clNavy;
      surface.Canvas().Ellipse(x, 100, x + 4, 104);
      surface.ReleaseCanvas();
      surface.Flip();
      surface.Finish();
    };
    frame(100);
    frame(102);
    EXPECT_EQ(shown.boundingRect(), QRect(96, 96, 32, 32)) << "aside " << drawAside;
    EXPECT_EQ(surface.Image().pixel(103, 101) | 0xFF000000u, ToPixel(clNavy));
    EXPECT_EQ(surface.Image().pixel(100, 101) | 0xFF000000u, 0xFF008000u);  // cleared
    frame(102);  // the same picture again, as a paused box is redrawn
    EXPECT_TRUE(shown.isEmpty()) << "aside " << drawAside;
    frame(300);
    EXPECT_EQ(shown.boundingRect(), QRect(96, 96, 224, 32)) << "aside " << drawAside;
  }
}

TEST(BackSurface, ScatteredChangesReachTheScreenInFewPiecesThatCoverThemAll) {
  // A dot in every other tile across and down, moved: 80 tiles in 8 rows. Sent one by
  // one they would be 80 pieces; merged by rows they are 8, and cover every dot.
  TBackSurface surface;
  surface.Resize(640, 480);
  QRegion shown;
  surface.OnShown = [&](const QRegion& r) { shown = r; };
  auto frame = [&](int at) {
    surface.Fill(0x8000);
    surface.Canvas().Brush.Color = clNavy;
    surface.Canvas().Pen.Color = clNavy;
    for (int x = 0; x < 640; x += 64)
      for (int y = 0; y < 480; y += 64)
        surface.Canvas().Ellipse(x + at, y + at, x + at + 4, y + at + 4);
    surface.ReleaseCanvas();
    surface.Flip();
    surface.Finish();
  };
  frame(4);
  frame(10);
  EXPECT_EQ(shown.rectCount(), 8);
  for (int x = 0; x < 640; x += 64)
    for (int y = 0; y < 480; y += 64) {
      EXPECT_TRUE(shown.contains(QPoint(x + 5, y + 5))) << x << "," << y;    // where it was
      EXPECT_TRUE(shown.contains(QPoint(x + 11, y + 11))) << x << "," << y;  // and is
    }
}

TEST(BackSurface, AtScaleTwoItHoldsTwiceThePixelsAndShowsRegionsInUnits) {
  TBackSurface surface;
  surface.Resize(300, 200, 2);
  EXPECT_EQ(surface.Width(), 300);
  EXPECT_EQ(surface.Scale(), 2);
  QRegion shown;
  surface.OnShown = [&](const QRegion& r) { shown += r; };
  surface.Fill(0x8000);
  surface.Canvas().Brush.Color = clNavy;
  surface.Canvas().Pen.Color = clNavy;
  surface.Canvas().Rectangle(100, 50, 110, 60);  // in units of the box
  surface.ReleaseCanvas();
  surface.Flip();
  surface.Finish();
  EXPECT_EQ(surface.Image().size(), QSize(600, 400));
  EXPECT_EQ(surface.Image().pixel(200, 100) | 0xFF000000u, ToPixel(clNavy));
  EXPECT_EQ(surface.Image().pixel(219, 119) | 0xFF000000u, ToPixel(clNavy));
  EXPECT_EQ(surface.Image().pixel(220, 120) | 0xFF000000u, 0xFF008000u);
  EXPECT_TRUE(QRect(0, 0, 300, 200).contains(shown.boundingRect()));
  EXPECT_TRUE(shown.contains(QRect(100, 50, 10, 10)));
}
