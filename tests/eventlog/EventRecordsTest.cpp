/*
 * Pins down the text form of event records and the timer that stamps them. TExperimentLog formats
 * a record as one comma-separated line and keeps it, NextField and RecordName take such a line
 * apart again, and RecordsAsText joins lines for the clipboard. The packed list of lines is
 * compared with a plain vector of strings, which serves as the model.
 */
#include <gtest/gtest.h>

#include "eventlog/EventRecords.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"

TEST(EventRecords, LineFormat) {
  EXPECT_EQ(TExperimentLog::FormatRecord(1500, "ant_3", 'I', 3, 480000, 456.0526),
            "1500,ant_3,I,3,480000,456.1");
  // The largest 32-bit time must print unsigned, while the field after the count may be negative.
  EXPECT_EQ(TExperimentLog::FormatRecord(4294967295u, "Pheromone", 'O', 0, -1, 0.0),
            "4294967295,Pheromone,O,0,-1,0.0");
  // FormatSettings is shared by the whole program, so the point is put back at the end. 2.25 is an
  // exact tie and goes up to 2.3, where printf would usually give 2.2.
  FormatSettings.DecimalSeparator = ',';  // records always use a point
  EXPECT_EQ(TExperimentLog::FormatRecord(0, "a", 'O', 1, 2, 2.25), "0,a,O,1,2,2.3");
  FormatSettings.DecimalSeparator = '.';
}

TEST(EventRecords, TimerStates) {
  TManualClock clock(100);
  TExperimentLog log;
  log.FEventLog = {"left over"};
  log.StartTimer();  // stopped -> running: cleared, restarted
  EXPECT_TRUE(log.FTimerRunning);
  EXPECT_TRUE(log.FEventLog.empty());
  EXPECT_EQ(log.FTimerStart, 100u);
  log.Append("ant_1", 'I', 1, 10, 1.0, TEventCause::ecEntered);
  clock.Set(300);
  log.StartTimer();  // running: nothing
  EXPECT_EQ(log.FEventLog.size(), 1u);
  EXPECT_EQ(log.FTimerStart, 100u);
  // Stopping leaves the start time at 100, so the next record is still stamped 300 - 100 = 200.
  log.StopTimer();
  log.Append("ant_1", 'O', 0, 10, 1.0,
             TEventCause::ecLeftThroughOut);  // records are written while stopped too
  EXPECT_EQ(log.FEventLog.back(), "200,ant_1,O,0,10,1.0");
  // In 32 bits, 50 - 100 becomes 4294967296 - 50 = 4294967246.
  clock.Set(50);  // the clock wrapped: the difference wraps, never negative
  log.Append("ant_2", 'O', 0, 10, 1.0, TEventCause::ecLeftThroughOut);
  EXPECT_EQ(log.FEventLog.back(), "4294967246,ant_2,O,0,10,1.0");
  log.ResetTimer();  // restarts and runs, keeps the records
  EXPECT_TRUE(log.FTimerRunning);
  EXPECT_EQ(log.FTimerStart, 50u);
  EXPECT_EQ(log.FEventLog.size(), 3u);
}

TEST(EventRecords, NextFieldCutsOneFieldAtATime) {
  struct Case {
    const char* line;
    std::vector<std::string> fields;  // six calls
  } cases[] = {{"0,ant_1,I,1,480000,456.1", {"0", "ant_1", "I", "1", "480000", "456.1"}},
               {"no comma here", {"no comma here", "", "", "", "", ""}},
               {"1,2,3,4,5,6,7", {"1", "2", "3", "4", "5", "6"}},
               {"1,2,3,4,5,", {"1", "2", "3", "4", "5", ""}},
               {"a,,b", {"a", "", "b", "", "", ""}},
               {" x , y", {" x ", " y", "", "", "", ""}}};
  for (const auto& c : cases) {
    // The junk shows that field is overwritten even once the line is used up: further calls give
    // empty strings, not the previous field.
    std::string line = c.line, field = "junk";
    std::vector<std::string> got;
    for (int i = 0; i < 6; ++i) {
      NextField(line, field);
      got.push_back(field);
    }
    EXPECT_EQ(got, c.fields) << c.line;
  }
}

// A name may end with the line instead of a comma, but a line with no comma has no name, whereas
// NextField gives such a line back whole.
TEST(EventRecords, ARecordsNameIsItsSecondField) {
  const struct {
    const char* line;
    const char* name;
  } cases[] = {{"0,ant_1,I,1,480000,456.1", "ant_1"},
               {"12,Pheromone,O,0,4,0.0", "Pheromone"},
               {"5,ant_2", "ant_2"},
               {"5,,I", ""},
               {"no comma", ""}};
  for (const auto& c : cases) EXPECT_EQ(RecordName(c.line), c.name) << c.line;
  TExperimentLog log;
  log.Append("ant_7", 'I', 1, 10, 1.0, TEventCause::ecEntered);
  log.Append("Pheromone", 'O', 1, 10, 1.0, TEventCause::ecRemovedByCommand);
  EXPECT_TRUE(log.FEvents[0].IsAnt());
  EXPECT_FALSE(log.FEvents[1].IsAnt());
  EXPECT_EQ(log.FEvents[1].antsAfter, 1) << "a mark's record leaves the ants as they were";
}

TEST(EventRecords, PackedLinesGiveBackWhatWasAdded) {
  // Lines across the ends of blocks, an empty one first, one longer than a block, and
  // the view of a line kept while many more are added.
  TRecordLines lines;
  std::vector<std::string> want = {""};
  lines.push_back("");
  for (int i = 0; i < 5000; ++i) {
    want.push_back(std::to_string(i * 37) + ",ant_" + std::to_string(i) + ",I,1,480000,456.1");
    if (i == 1234) want.push_back(std::string(70000, 'x'));
    if (i == 1235) want.push_back("");
  }
  std::string_view kept;
  for (size_t i = 1; i < want.size(); ++i) {
    lines.push_back(want[i]);
    if (i == 2) kept = lines[1];
  }
  EXPECT_EQ(kept, want[1]);
  ASSERT_EQ(lines.size(), want.size());
  EXPECT_TRUE(lines == want);
  EXPECT_EQ(lines.Strings(), want);
  EXPECT_EQ(lines.back(), want.back());
  const TRecordLines copy = lines;
  EXPECT_TRUE(copy == lines);
  TRecordLines other = {"a", "b"};
  EXPECT_FALSE(other == lines);
  other = copy;
  EXPECT_TRUE(other == want);
  lines.clear();
  EXPECT_TRUE(lines.empty());
  lines.push_back("after");
  EXPECT_TRUE(lines == std::vector<std::string>{"after"});
  EXPECT_TRUE(copy == want) << "a copy keeps its own lines";
}

// The line end is a terminator, not a separator: two records give two of them, and an empty list
// gives no text at all.
TEST(EventRecords, ClipboardTextEndsEveryLineWithCrLf) {
  EXPECT_EQ(RecordsAsText({}), "");
  EXPECT_EQ(RecordsAsText({"0,ant_1,I,1,4,0.0", "5,ant_1,O,1,4,0.0"}),
            "0,ant_1,I,1,4,0.0\r\n5,ant_1,O,1,4,0.0\r\n");
}
