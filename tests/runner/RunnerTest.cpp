/*
 * Runs scenarios through RunScenario and compares its text output with stored golden files or with
 * values worked out by hand. Streams are handed over as pointers in TRunOptions before the run,
 * and the result then feeds the summary, ant and run rows. Time follows from the frame number as
 * floor(frame x 1000 / rate) milliseconds. The trace adds the scenario's starting clock to it,
 * while the ant and series rows count from the start of the run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "runner/Runner.h"
#include "support/TempDir.h"
#include "support/TextDiff.h"

namespace {

std::string goldenPath(const std::string& name) {
  return std::string(TRELVO_GOLDEN_DIR) + "/" + name;
}

}  // namespace

TEST(Runner, TheGoldenScenarioGivesTheStoredRecordsAndTraces) {
  const TScenario s = LoadScenario(goldenPath("scenario.json"));
  std::ostringstream trace;
  TRunOptions options;
  options.trace = &trace;
  options.traceEvery = 600;
  const TRunResult r = RunScenario(s, options);
  std::string records;
  for (const auto& line : r.records) records += std::string(line) + "\n";
  // FirstDifference gives an empty string for equal texts, so a failure prints the place where
  // they part instead of both whole texts.
  EXPECT_EQ(FirstDifference(records, ReadText(goldenPath("records.txt"))), "");
  EXPECT_EQ(FirstDifference(trace.str(), ReadText(goldenPath("trace.txt"))), "");
}

// One scenario object serves both runs, so the test also fails if a run leaves something behind
// that changes the next one.
TEST(Runner, TheSameScenarioTwiceIsTheSameRunByteForByte) {
  TScenario s = LoadScenario(goldenPath("scenario.json"));
  s.frames = 900;
  std::ostringstream a, b;
  TRunOptions options;
  options.trace = &a;
  const TRunResult ra = RunScenario(s, options);
  options.trace = &b;
  const TRunResult rb = RunScenario(s, options);
  EXPECT_EQ(ra.records, rb.records);
  EXPECT_EQ(a.str(), b.str());
  // Two empty traces would also be equal; the size check makes sure that something was compared.
  EXPECT_GT(a.str().size(), 10000u);
}

TEST(Runner, TheClockAdvancesByWholeMillisecondsPerFrameAndWraps) {
  const TScenario s =
      ParseScenario(R"({"clock": 4294967290, "frame_rate": 60, "frames": 4})", "s", ".");
  std::ostringstream trace;
  TRunOptions options;
  options.trace = &trace;
  RunScenario(s, options);
  std::vector<std::string> frames;
  for (const auto& line : LinesOf(trace.str()))
    if (line[0] == 'F') frames.push_back(line);
  // Elapsed times are floor(n x 1000 / 60) = 16, 33, 50 and 66, so the steps alternate between 16
  // and 17 ms without drifting. The clock is 32 bits wide: 4294967290 + 16 - 4294967296 = 10, then
  // 27, 44 and 60.
  EXPECT_EQ(frames, (std::vector<std::string>{"F 1 10 0 0 0", "F 2 27 0 0 0", "F 3 44 0 0 0",
                                              "F 4 60 0 0 0"}));
}

TEST(Runner, CommandsAtFrameZeroRunBeforeTheFirstFrame) {
  const TScenario s = ParseScenario(
      R"({"width": 400, "height": 300, "in": [100, 100], "out": [350, 250], "frames": 1,
          "clock": 0, "commands": [{"frame": 0, "do": "release_regular", "count": "2"},
                       {"frame": 1, "do": "release_searching", "count": "abc"}]})",
      "s", ".");
  std::ostringstream trace;
  TRunOptions options;
  options.trace = &trace;
  const TRunResult r = RunScenario(s, options);
  // Two ants come from frame 0 and one from frame 1, where the count "abc" still releases a single
  // ant.
  ASSERT_EQ(r.records.size(), 3u);
  EXPECT_EQ(r.records[0], "0,ant_1,I,1,120000,291.5");
  // The last field is the distance from IN to OUT: sqrt(250^2 + 150^2) = 291.5. The time 16 is
  // floor(1000 / 60).
  EXPECT_EQ(r.records[2], "16,ant_3,I,3,120000,291.5");  // after the frame, on IN itself
  const auto lines = LinesOf(trace.str());
  ASSERT_EQ(lines.size(), 3u);  // F, then the two ants stepped once
  // The count is 2 and not 3 because the trace of a frame is written before that frame's commands
  // run.
  EXPECT_EQ(lines[0], "F 1 16 2 0 0");
  EXPECT_EQ(lines[1].substr(0, 8), "A ant_1 ");
  EXPECT_EQ(r.antsReleased, 3);
}

TEST(Runner, TheSummaryCountsAntsThatLeftAndTheirTimeInTheBox) {
  TScenario s;
  s.file = "a,b.json";
  s.clock = 7;
  s.frames = 100;
  TRunResult r;
  r.antsReleased = 6;
  r.antsThroughOut = 3;
  r.antsRemoved = 1;
  r.antsInAtEnd = 2;
  r.pheromonesAtEnd = 9;
  r.timesInBox = {300, 100, 250};
  // The last two columns are the mean, 650 / 3 = 216.7, and the median, 250, which needs the times
  // sorted first. The file name is quoted because it holds a comma.
  EXPECT_EQ(SummaryLine(s, r), "\"a,b.json\",7,100,6,3,1,2,9,216.7,250.0");
  r.timesInBox = {100, 200};
  // With an even number of times the median is the mean of the middle two. The last 12 characters
  // are exactly these two columns with their commas.
  EXPECT_EQ(SummaryLine(s, r).substr(SummaryLine(s, r).size() - 12), ",150.0,150.0");
  r.timesInBox.clear();
  // With no times there is nothing to average, so both columns stay empty but keep their commas.
  EXPECT_EQ(SummaryLine(s, r), "\"a,b.json\",7,100,6,3,1,2,9,,");
  EXPECT_EQ(SummaryHeader().substr(0, 15), "scenario,clock,");
}

// More ants than the table of names first holds: each is still found by its name when
// "Eliminate Ants" removes it (recorded as the next frame begins), and those released
// after stay inside.
TEST(Runner, EveryAntOfALargeReleaseIsFoundByItsNameWhenItLeaves) {
  const TScenario s = ParseScenario(R"({"width": 800, "height": 600, "clock": 5, "frames": 12,
      "commands": [{"frame": 0, "do": "release_regular", "count": "150"},
        {"frame": 6, "do": "eliminate_ants"},
        {"frame": 9, "do": "release_searching", "count": "3"}]})",
                                    "many.json", ".");
  const TRunResult r = RunScenario(s, TRunOptions{});
  ASSERT_EQ(r.ants.size(), 153u);
  for (size_t i = 0; i < r.ants.size(); ++i) {
    const TAntOutcome& a = r.ants[i];
    EXPECT_EQ(a.name, "ant_" + std::to_string(i + 1));
    EXPECT_EQ(a.end, i < 150 ? TAntEnd::aeRemoved : TAntEnd::aeInside) << a.name;
    // Times count from the start of the run, without the clock of 5. The removal at frame 6 is
    // recorded in frame 7, floor(7000 / 60) = 116, and the run ends at 12000 / 60 = 200.
    EXPECT_EQ(a.endedMs, i < 150 ? 116u : 200u) << a.name;
  }
  EXPECT_EQ(r.antsRemoved, 150);
  EXPECT_EQ(r.antsInside, 3);
}

// OUT beside the first ring: the first two ants leave at once; the next two are removed
// by "Eliminate Ants"; the last is still inside when the run ends.
TEST(Runner, EachAntEndsOutRemovedOrInsideAsTheWorldKnowsIt) {
  const TScenario s = ParseScenario(R"({"width": 800, "height": 600, "in": [400, 300],
      "out": [416, 311], "clock": 12345, "frames": 20, "commands": [
        {"frame": 0, "do": "release_regular", "count": "2"},
        {"frame": 5, "do": "move_out", "to": [50, 50]},
        {"frame": 5, "do": "release_regular", "count": "2"},
        {"frame": 10, "do": "eliminate_ants"},
        {"frame": 15, "do": "release_searching", "count": "1"}]})",
                                    "ends.json", ".");
  std::ostringstream series;
  TRunOptions options;
  options.series = &series;
  options.seriesEvery = 10;
  options.runId = "r1";
  const TRunResult r = RunScenario(s, options);
  std::ostringstream ants;
  WriteAnts(ants, "r1", r);
  // Frames 5, 15 and 20 fall at 83, 250 and 333 ms. Ants 3 and 4 are eliminated at frame 10 but
  // end at 183, the time of frame 11.
  EXPECT_EQ(ants.str(),
            "r1,ant_1,0,0,16,out,regular\nr1,ant_2,0,0,16,out,regular\n"
            "r1,ant_3,83,83,183,removed,regular\nr1,ant_4,83,83,183,removed,regular\n"
            "r1,ant_5,250,250,333,inside,searching\n");
  // The first row is taken after the frame-0 release.
  EXPECT_EQ(series.str(), "r1,0,0,2,0,0,0\nr1,10,166,2,2,0,0\nr1,20,333,1,2,2,0\n");
  EXPECT_EQ(r.timesInBox, (std::vector<uint32_t>{16, 16}));  // not the removed ones
  EXPECT_NE(SummaryLine(s, r).find(",5,2,2,1,0,16.0,16.0"), std::string::npos) << SummaryLine(s, r);
  const std::string row = RunsRow("r1", s, r);
  // The search starts at index 8, inside the file name, to pass the comma after "r1" and stop at
  // the one that ends the name.
  EXPECT_EQ(row.substr(0, row.find(',', 8)), "r1,ends.json");
  EXPECT_NE(row.find(",12345,20,60,1.0,50,1,20,20,80,45,20,45,90,1,1,1,0,1,0,5,2,2,1,0,333"),
            std::string::npos)
      << row;
  // Every column is named once, with its unit where it has one.
  for (const std::string& header : {AntsHeader(), RunsHeader(), SeriesHeader()}) {
    std::vector<std::string> names;
    std::istringstream in(header);
    for (std::string name; std::getline(in, name, ',');) {
      EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
      names.push_back(name);
    }
  }
  const std::string runsHeader = RunsHeader();
  // Comparing commas compares the number of columns, which works because the file name in this row
  // holds no comma.
  EXPECT_EQ(std::count(runsHeader.begin(), runsHeader.end(), ','),
            std::count(row.begin(), row.end(), ','));
}
