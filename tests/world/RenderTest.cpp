/*
 * Renders frames onto a recording surface and compares the calls, their order and the pen, brush
 * and font each was made with. A frame first purges what is queued for removal, then draws the
 * markers and the objects, with overlay texts depending on the indicators and the timer. Recorded
 * calls pile up on a surface, so tests that render repeatedly take a new one for each frame they
 * inspect.
 */
#include <gtest/gtest.h>

#include "platform/Numbers.h"
#include "support/RecordingCanvas.h"
#include "support/SimFixture.h"

class RenderTest : public SimTest {
 protected:
  RenderTest() { world.SetAreaSize(471, 670); }
  TRecordingSurface surface{471, 670};
};

TEST_F(RenderTest, OneFillOneReleaseOneFlipInOrder) {
  world.RenderFrame(surface, 60);
  EXPECT_EQ(surface.fills, (std::vector<uint32_t>{0x8000}));
  EXPECT_EQ(surface.events, (std::vector<std::string>{"Fill", "Release", "Flip"}));
}

TEST_F(RenderTest, MarkersAtTruncatedCentresWithLabels) {
  ctx().InPoint = {100.9, 50.2};
  ctx().OutPoint = {-3.7, 20};
  ctx().ShowIndicators = false;
  world.RenderFrame(surface, 60);
  const auto ellipses = surface.canvas.Of("Ellipse");
  ASSERT_EQ(ellipses.size(), 2u);
  // IN comes first, OUT second. Centres are truncated towards zero before the 8 pixels are added:
  // -3.7 becomes -3 and spans -11 to 5, where rounding down would give -12 to 4. The labels start
  // 10 to the right of the same centre.
  EXPECT_EQ(ellipses[0].args, (std::vector<int32_t>{92, 42, 108, 58}));
  EXPECT_EQ(ellipses[1].args, (std::vector<int32_t>{-11, 12, 5, 28}));
  EXPECT_EQ(ellipses[0].brush.Color, clBlack);
  EXPECT_EQ(ellipses[0].brush.Style, TBrushStyle::bsSolid);
  ASSERT_NE(surface.canvas.Text("IN"), nullptr);
  EXPECT_EQ(surface.canvas.Text("IN")->args, (std::vector<int32_t>{110, 50}));
  EXPECT_EQ(surface.canvas.Text("OUT")->args, (std::vector<int32_t>{7, 20}));
  EXPECT_EQ(surface.canvas.Text("IN")->font.Name, "Arial");
  EXPECT_EQ(surface.canvas.Text("IN")->font.Color, clBlack);
  EXPECT_TRUE(surface.canvas.Of("LineTo").empty());  // no dotted line without indicators
  EXPECT_EQ(surface.canvas.calls.size(), 4u);        // and no overlay text
}

TEST_F(RenderTest, IndicatorsAddTheDottedLineAndThreeOverlayLines) {
  ctx().InPoint = {235, 335};
  ctx().OutPoint = {431, 650};
  ctx().ShowIndicators = true;
  world.RenderFrame(surface, 57);
  const auto lines = surface.canvas.Of("LineTo");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].args, (std::vector<int32_t>{431, 650}));
  EXPECT_EQ(lines[0].pen.Style, TPenStyle::psDot);
  EXPECT_EQ(lines[0].pen.Color, clMoneyGreen);
  // The leading blanks bring the three colons into one column, which works because the font has a
  // fixed pitch.
  const TCanvasCall* fps = surface.canvas.Text("                    fps: 57");
  const TCanvasCall* area = surface.canvas.Text("                   area: 315570 sq. pixels");
  // sqrt(196² + 315²) is exactly 371; the decimal is written all the same.
  const TCanvasCall* dist = surface.canvas.Text("distance from IN to OUT: 371.0 pixels");
  ASSERT_TRUE(fps && area && dist);
  EXPECT_EQ(fps->args, (std::vector<int32_t>{10, 5}));
  EXPECT_EQ(area->args, (std::vector<int32_t>{10, 15}));
  EXPECT_EQ(dist->args, (std::vector<int32_t>{10, 25}));
  EXPECT_EQ(fps->font.Name, "Courier New");
  EXPECT_EQ(fps->font.Color, clWhite);
  // Objects are drawn in the state the markers leave.
  AddAnt(50, 50);
  // Ends the life of the entries that fps, area and dist point to, so they must not be read below.
  surface.canvas.calls.clear();
  world.DrawMarkers(surface.canvas);
  EXPECT_EQ(surface.canvas.Font.Name, "Arial");
  EXPECT_EQ(surface.canvas.Brush.Style, TBrushStyle::bsClear);
  EXPECT_EQ(surface.canvas.Pen.Style, TPenStyle::psDot);
}

TEST_F(RenderTest, AMarkerWhollyBeyondTheBoxIsShownAtItsEdgeAndStaysWhereItIs) {
  ctx().InPoint = {235, 335};
  ctx().OutPoint = {-200.5, 700};  // left of the box and below it
  ctx().ShowIndicators = false;
  world.RenderFrame(surface, 60);
  const auto ellipses = surface.canvas.Of("Ellipse");
  ASSERT_EQ(ellipses.size(), 3u);
  // The first two circles are IN and OUT at their true positions; the third is the hint, held 10
  // from the left edge and 11 from the bottom one (670 - 11 = 659).
  EXPECT_EQ(ellipses[2].args, (std::vector<int32_t>{2, 651, 18, 667}));  // at (10, 659)
  EXPECT_EQ(ellipses[2].brush.Style, TBrushStyle::bsClear);
  EXPECT_EQ(ellipses[2].pen.Color, clYellow);
  // A stroke from the edge towards where it is, and its name beside it.
  const auto lines = surface.canvas.Of("LineTo");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LT(lines[0].args[0], 10);
  EXPECT_GT(lines[0].args[1], 659);
  const auto texts = surface.canvas.Of("TextOut");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[2].text, "OUT");
  EXPECT_EQ(texts[2].args, (std::vector<int32_t>{20, 653}));
  EXPECT_EQ(ctx().OutPoint.X, -200.5);  // drawing moves nothing
  // Back in the box, or only partly beyond it: no hint.
  for (const TDoublePoint p :
       {TDoublePoint{100, 100}, TDoublePoint{-7, 300}, TDoublePoint{478, 300}}) {
    // At -7 the circle still reaches x = 1, and at 478 it begins at 470, the last column of the
    // box.
    ctx().OutPoint = p;
    TRecordingSurface s(471, 670);
    world.RenderFrame(s, 60);
    EXPECT_EQ(s.canvas.Of("Ellipse").size(), 2u);
  }
}

TEST_F(RenderTest, TheDistanceUsesTheLocalesSeparatorAndTheExactPositions) {
  ctx().InPoint = {0.5, 0};
  ctx().OutPoint = {0, 0};
  ctx().ShowIndicators = true;
  FormatSettings.DecimalSeparator = ',';
  world.RenderFrame(surface, 0);
  // Put back before the checks, as the setting outlives this test and others expect a point.
  FormatSettings.DecimalSeparator = '.';
  // Truncated positions would both be 0 and give a distance of 0,0.
  EXPECT_NE(surface.canvas.Text("distance from IN to OUT: 0,5 pixels"), nullptr);
  EXPECT_NE(surface.canvas.Text("                    fps: 0"), nullptr);
}

TEST_F(RenderTest, TheTimerTextCountsHundredthsAcrossTheClockWrap) {
  struct Case {
    uint32_t start;
    uint32_t elapsed;
    const char* text;
  } cases[] = {
      {1000, 1234, "1.23"}, {1000, 999, "1.00"}, {0xFFFFFF00u, 0x200, "0.51"}, {5, 0, "0.00"}};
  for (const auto& c : cases) {
    clock.Set(c.start);
    // Stopping first makes the start take the new clock time. In the wrapping case the clock ends
    // at 0x100, and the unsigned difference is still 0x200 = 512 ms, shown as 0.51; 999 ms rounds
    // up to 1.00.
    world.StopTimer();
    world.StartTimer();
    clock.Set(c.start + c.elapsed);
    TRecordingSurface s(471, 670);
    world.RenderFrame(s, 60);
    const TCanvasCall* t = s.canvas.Text(c.text);
    ASSERT_NE(t, nullptr) << c.text;
    EXPECT_EQ(t->args, (std::vector<int32_t>{10, 640}));
  }
  world.StopTimer();
  TRecordingSurface s(471, 670);
  // Keeps the overlay lines out of the count, so a third text would give away a timer still shown.
  ctx().ShowIndicators = false;
  world.RenderFrame(s, 60);
  EXPECT_EQ(s.canvas.Of("TextOut").size(), 2u);  // IN and OUT only
}

TEST_F(RenderTest, PurgedObjectsAreNotDrawnButASpentMarkIsDrawnOnceMore) {
  TPheromone* spent = AddMark(10, 10, 0, 1);
  TPheromone* gone = AddMark(20, 20);
  ctx().PendingRemoval.push_back(gone->FId);
  // Uses up the duration of 1 given to the first mark.
  clock.Advance(1000);
  world.RenderFrame(surface, 60);
  const auto discs = surface.canvas.Of("Ellipse");
  ASSERT_EQ(discs.size(), 3u);  // IN, OUT, and the spent mark in green
  EXPECT_EQ(discs[2].brush.Color, clGreen);
  // The frame removed the queued mark before drawing, then queued the spent one while drawing it.
  // That object lives until the next frame's purge, so its id can still be read here; gone no
  // longer points to anything.
  EXPECT_EQ(ctx().PendingRemoval, (std::vector<TObjId>{spent->FId}));
  TRecordingSurface next(471, 670);
  world.RenderFrame(next, 60);
  EXPECT_EQ(world.Objects().Count(), 0u);
}
