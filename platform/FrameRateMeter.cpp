/*
 * Counts ticks over a window of at least 1000 ms: 61 ticks in 1016 ms give 60.04, stored as 60.
 */
#include "platform/FrameRateMeter.h"

#include "platform/Numbers.h"

void TFrameRateMeter::Start(uint32_t now) {
  windowStart_ = now;
  ticks_ = 0;
}

void TFrameRateMeter::Tick(uint32_t now) {
  ++ticks_;
  const uint32_t length = now - windowStart_;  // wraps with the clock
  if (length >= 1000) {
    frameRate_ = static_cast<int32_t>(RoundHalfEven(static_cast<double>(ticks_) * 1000.0 / length));
    windowStart_ = now;
    ticks_ = 0;
  }
}
