#pragma once

#include <cstdint>

/// Measures frames per second the way the frame timer reports it: a measuring window
/// starts when the timer is enabled; at the first tick 1000 ms or more after its start
/// the rate becomes ticks (that one included) x 1000 / window length, rounded half to
/// even, and a new window starts. The rate is 0 until the first window closes.
class TFrameRateMeter {
 public:
  void Start(uint32_t now);
  void Tick(uint32_t now);
  int32_t FrameRate() const { return frameRate_; }

 private:
  uint32_t windowStart_ = 0;
  uint32_t ticks_ = 0;
  int32_t frameRate_ = 0;
};
