/*
 * Checks which recorded primitives a draw list may skip when a replay is cut down to what shows. A
 * drawing is recorded into a TDrawList, then replayed through Replay and through ReplayShown, each
 * time onto a fresh recording canvas, and callsOf turns what arrived into lines that can be
 * compared. The expected lines are picked by index from the whole replay, so the table of cases
 * needs no second copy of coordinates or colours. The second test compares the state both replays
 * leave on their canvases.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/DrawList.h"
#include "support/RecordingCanvas.h"

namespace {

/// The calls a canvas receives, one line each: the operation, its coordinates, the pen's
/// colour and style, the brush's colour and style, and a text with its font.
std::vector<std::string> callsOf(const TRecordingCanvas& canvas) {
  std::vector<std::string> out;
  for (const TCanvasCall& c : canvas.calls) {
    // MoveTo gets no line of its own, so the indices in TShownCase count painting calls alone: in
    // the cases with lines, index 0 is the first LineTo and index 1 the second.
    if (c.op == "MoveTo") continue;
    std::string line = c.op;
    for (const int32_t a : c.args) line += " " + std::to_string(a);
    line += " pen " + std::to_string(c.pen.Color) + "/" + std::to_string(int(c.pen.Style));
    line += " brush " + std::to_string(c.brush.Color) + "/" + std::to_string(int(c.brush.Style));
    // The font is listed for TextOut alone, so a font change between two equal shapes does not
    // make their lines differ.
    if (c.op == "TextOut")
      line += " '" + c.text + "' " + c.font.Name + " " + std::to_string(c.font.Size) + " " +
              std::to_string(c.font.Color);
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> replayed(const TDrawList& list, bool shownOnly) {
  TRecordingCanvas canvas;
  if (shownOnly) {
    list.ReplayShown(canvas);
  } else {
    list.Replay(canvas);
  }
  return callsOf(canvas);
}

void square(TCanvas& c, int32_t x) {
  c.Rectangle(x, 10, x + 4, 14);
}

struct TShownCase {
  const char* name;
  std::function<void(TCanvas&)> draw;
  /// Indices, in the order drawn, of the calls that show; the rest are painted again.
  std::vector<size_t> shown;
};

}  // namespace

TEST(DrawList, OnlyAPrimitiveThatAnIdenticalOneFollowsIsLeftOut) {
  const TPicture dot{1, 1, {0x123456}};
  const std::vector<TShownCase> cases = {
      {"the same square again, after another shape",
       [](TCanvas& c) {
         square(c, 0);
         c.Ellipse(0, 0, 8, 8);
         square(c, 0);
       },
       {1, 2}},
      {"a crowd of three alike, in two kinds",
       [](TCanvas& c) {
         // Six calls are recorded, square and text in turn. The last square is index 4 and the
         // last text index 5, so a repeat counts even with another primitive in between.
         for (int k = 0; k < 3; ++k) {
           square(c, 5);
           c.TextOut(5, 16, "search");
         }
       },
       {4, 5}},
      {"elsewhere",
       [](TCanvas& c) {
         square(c, 0);
         square(c, 1);
       },
       {0, 1}},
      {"another pen colour",
       [](TCanvas& c) {
         square(c, 0);
         c.Pen.Color = clRed;
         square(c, 0);
       },
       {0, 1}},
      {"another brush colour",
       [](TCanvas& c) {
         square(c, 0);
         c.Brush.Color = clYellow;
         square(c, 0);
       },
       {0, 1}},
      {"another brush style",
       [](TCanvas& c) {
         square(c, 0);
         c.Brush.Style = TBrushStyle::bsClear;
         square(c, 0);
       },
       {0, 1}},
      {"a line with a dotted pen, then a solid one",
       [](TCanvas& c) {
         c.Pen.Style = TPenStyle::psDot;
         c.MoveTo(0, 0);
         c.LineTo(20, 5);
         c.Pen.Style = TPenStyle::psSolid;
         c.MoveTo(0, 0);
         c.LineTo(20, 5);
       },
       {0, 1}},
      {"a line from elsewhere to the same end",
       [](TCanvas& c) {
         c.MoveTo(0, 0);
         c.LineTo(20, 5);
         // Both LineTo calls share their end point and pen, so the start set by MoveTo has to
         // count when two lines are compared.
         c.MoveTo(1, 0);
         c.LineTo(20, 5);
       },
       {0, 1}},
      {"another text, another font size, another font, another font colour",
       [](TCanvas& c) {
         c.TextOut(5, 5, "ant_1");
         c.TextOut(5, 5, "ant_2");
         c.Font.Size = 12;
         c.TextOut(5, 5, "ant_2");
         c.Font.Name = "Courier New";
         c.TextOut(5, 5, "ant_2");
         c.Font.Color = clYellow;
         c.TextOut(5, 5, "ant_2");
       },
       {0, 1, 2, 3, 4}},
      {"arcs with other rays, then the same arc",
       [](TCanvas& c) {
         // The first two arcs have the same box with their ray points swapped, so index 1 is not a
         // repeat of index 0; index 2 is, which drops index 0.
         c.Arc(0, 0, 20, 20, 20, 10, 0, 10);
         c.Arc(0, 0, 20, 20, 0, 10, 20, 10);
         c.Arc(0, 0, 20, 20, 20, 10, 0, 10);
       },
       {1, 2}},
      {"pictures, always painted",
       [&dot](TCanvas& c) {
         c.Draw(3, 3, dot);
         c.Draw(3, 3, dot);
       },
       {0, 1}},
  };
  for (const TShownCase& t : cases) {
    TDrawList list;
    t.draw(list);
    const std::vector<std::string> all = replayed(list, false);
    std::vector<std::string> want;
    // at() throws on an index beyond the recorded calls, so a wrong entry in the table fails the
    // test instead of reading past the end.
    for (const size_t i : t.shown) want.push_back(all.at(i));
    EXPECT_EQ(replayed(list, true), want) << t.name;
  }
}

TEST(DrawList, AReplayOfWhatShowsLeavesTheCanvasAsAWholeReplayDoes) {
  // The last primitive always shows, so the pen, brush, font and pen position are those
  // it set; a font set before a left-out text still reaches the texts after it.
  TDrawList list;
  list.Font.Name = "Courier New";
  list.TextOut(1, 1, "fps");
  list.Font.Name = "Arial";
  list.TextOut(2, 2, "IN");
  list.Font.Name = "Courier New";
  list.TextOut(1, 1, "fps");
  list.Pen.Color = clLime;
  list.MoveTo(4, 4);
  list.LineTo(9, 9);
  TRecordingCanvas whole, shown;
  list.Replay(whole);
  list.ReplayShown(shown);
  // The whole replay gives four lines, three texts and one LineTo. The first "fps" has an
  // identical successor, so the other replay gives three.
  EXPECT_EQ(callsOf(shown).size(), callsOf(whole).size() - 1);
  EXPECT_EQ(shown.Of("TextOut").back().font.Name, "Courier New");
  EXPECT_EQ(shown.Pen.Color, whole.Pen.Color);
  EXPECT_EQ(shown.Font.Name, whole.Font.Name);
  EXPECT_EQ(shown.PenPos.X, whole.PenPos.X);
  EXPECT_EQ(shown.PenPos.Y, whole.PenPos.Y);
}
