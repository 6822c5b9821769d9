#pragma once

#include <cstdint>

/// The millisecond tick counter: unsigned 32-bit, wrapping. Every part of the program
/// reads time through this one function, so a test or a headless run can replace it.
uint32_t GetTickCount();

using TClockSource = uint32_t (*)(void* context);

/// Replaces the clock; a null source restores the system clock.
void SetClockSource(TClockSource source, void* context);

/// A clock that only moves when told to. Installs itself for its lifetime.
class TManualClock {
 public:
  explicit TManualClock(uint32_t start = 0);
  ~TManualClock();
  TManualClock(const TManualClock&) = delete;
  TManualClock& operator=(const TManualClock&) = delete;

  uint32_t Now() const { return now_; }
  void Set(uint32_t value) { now_ = value; }
  void Advance(uint32_t ms) { now_ += ms; }

 private:
  uint32_t now_;
};
