/*
 * Drives TSpinModel, which keeps a position within a range beside an edit text that may differ
 * from it. Set and Apply write both, while Read and ShowPosition take typed text back into the
 * position. Each test builds its own model from minimum, maximum and starting position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SpinModel.h"

namespace {
struct Probe {
  std::vector<std::string> events;
  void attach(TSpinModel& m) {
    // Reads the position while the callback runs, so the event tells old from new: 270 when 80 is
    // about to be stored. The probe and the model are held by reference and must outlive the
    // notifications.
    m.OnChanging = [this, &m] { events.push_back("changing@" + std::to_string(m.Position())); };
    m.OnTextChange = [this, &m] { events.push_back("text=" + m.Text()); };
  }
};
}  // namespace

TEST(SpinModel, SetNotifiesChangingBeforeAndTheEditAfter) {
  TSpinModel m(0, 360, 270);
  Probe p;
  p.attach(m);
  m.Set(80);
  EXPECT_EQ(p.events, (std::vector<std::string>{"changing@270", "text=80"}));
  EXPECT_EQ(m.Position(), 80);
  m.Set(80);  // equal to the recorded position: nothing
  EXPECT_EQ(p.events.size(), 2u);
}

TEST(SpinModel, SetLimitsToTheRangeButRecordsTheValue) {
  TSpinModel m(0, 360, 80);
  m.Set(500);
  EXPECT_EQ(m.Position(), 360);
  EXPECT_EQ(m.Recorded(), 500);
  EXPECT_EQ(m.Text(), "360");
}

TEST(SpinModel, ApplyTakesEvenWhenTheUserTypedAnotherNumber) {
  TSpinModel m(1, 120, 20);
  m.SetText("33");  // typed, not read: the recorded position is still 20
  m.Set(20);
  EXPECT_EQ(m.Text(), "33");  // a plain set is swallowed
  m.Apply(20);
  EXPECT_EQ(m.Text(), "20");
  EXPECT_EQ(m.Position(), 20);
}

TEST(SpinModel, ReadLimitsANumberToTheRangeAndIgnoresWhatIsNoNumber) {
  TSpinModel m(1, 150, 45);
  m.SetText("60");
  EXPECT_EQ(m.Read(), 60);
  m.SetText("600");
  EXPECT_EQ(m.Read(), 150);
  m.SetText("-5");
  EXPECT_EQ(m.Read(), 1);
  m.SetText("65596");  // its low 16 bits are 60, as the preset file reads it
  EXPECT_EQ(m.Read(), 60);
  m.SetText("abc");
  EXPECT_EQ(m.Read(), 60);
  EXPECT_EQ(m.Text(), "abc");  // the edit keeps what was typed
}

TEST(SpinModel, ArrowsStepWithinTheRangeWithoutWrapping) {
  TSpinModel m(0, 2, 1);
  m.StepBy(1);
  m.StepBy(1);
  EXPECT_EQ(m.Position(), 2);
  EXPECT_EQ(m.Text(), "2");
  m.StepBy(-1);
  m.StepBy(-1);
  m.StepBy(-1);
  EXPECT_EQ(m.Position(), 0);
}

TEST(SpinModel, Low16KeepsTheLowBitsSigned) {
  EXPECT_EQ(Low16(400), 400);
  // 70000 - 65536 = 4464; 65535 has all 16 bits set, which is -1 when signed.
  EXPECT_EQ(Low16(70000), 4464);
  EXPECT_EQ(Low16(65535), -1);
  EXPECT_EQ(Low16(-5), -5);
}

TEST(SpinModel, LeavingTheFieldShowsThePositionInForce) {
  TSpinModel m(1, 150, 45);
  for (const char* typed : {"999", "abc", "", "60"}) {
    m.SetText(typed);
    m.ShowPosition();
    EXPECT_EQ(m.Text(), std::to_string(m.Position())) << typed;
  }
  // The start was 45, so ending at 60 shows that ShowPosition reads the typed text before writing
  // the position back.
  EXPECT_EQ(m.Position(), 60);
}
