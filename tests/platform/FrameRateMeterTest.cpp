/*
 * Drives TFrameRateMeter with hand-made millisecond times and checks the rate it reports after
 * each window of at least 1000 ms.
 */
#include <gtest/gtest.h>

#include "platform/FrameRateMeter.h"

TEST(FrameRateMeter, ZeroUntilTheFirstWindowCloses) {
  TFrameRateMeter m;
  m.Start(0);
  // The last tick comes at 992 ms, so the window is still open.
  for (uint32_t t = 16; t < 1000; t += 16) m.Tick(t);
  EXPECT_EQ(m.FrameRate(), 0);
}

TEST(FrameRateMeter, TicksTimesThousandOverTheWindowRoundedHalfToEven) {
  TFrameRateMeter m;
  m.Start(100);
  // 61 ticks, the last at 1100: 61 * 1000 / 1000 = 61.
  for (int i = 1; i <= 60; ++i) m.Tick(100 + i * 16);
  m.Tick(1100);
  EXPECT_EQ(m.FrameRate(), 61);
  // Next window: 5 ticks over 2000 ms = 2.5, which rounds to 2.
  for (int i = 1; i <= 4; ++i) m.Tick(1100 + i * 100);
  m.Tick(3100);
  EXPECT_EQ(m.FrameRate(), 2);
}

// Tick 25 closes the window at 25 * 40 = 1000 ms, giving 25. The remaining five ticks only fill
// the next window.
TEST(FrameRateMeter, MeasuresAcrossTheClockWrap) {
  TFrameRateMeter m;
  m.Start(0xFFFFFF00u);
  for (int i = 1; i <= 30; ++i)
    m.Tick(0xFFFFFF00u + static_cast<uint32_t>(i) * 40);  // wraps past 0
  EXPECT_EQ(m.FrameRate(), 25);
}
