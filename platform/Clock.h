#pragma once

#include <cstdint>

/// The millisecond tick counter: unsigned 32-bit, wrapping. Every part of the program
/// reads time through this one function, so a test or a headless run can replace it.
uint32_t GetTickCount();

using TClockSource = uint32_t (*)(void* context);

/// Replaces the clock of the calling thread; a null source restores the system clock.
void SetClockSource(TClockSource source, void* context);

/// The system's own millisecond count, whatever source is installed.
uint32_t SystemTickCount();

/// The source installed now and its context (to stack another clock on top of it).
TClockSource CurrentClockSource(void** context);

/// The simulation's clock in the window: it follows the clock that was installed before
/// it (the system's) while running at normal speed, stands still while paused, and moves
/// by whole frames when stepped or run faster. Installs itself for its lifetime and puts
/// the previous clock back afterwards.
class TSimClock {
 public:
  TSimClock();
  ~TSimClock();
  TSimClock(const TSimClock&) = delete;
  TSimClock& operator=(const TSimClock&) = delete;

  uint32_t Now() const { return following() ? now_ + (real() - lastReal_) : now_; }
  /// Goes back to following the real clock from where it stands (normal speed).
  void Follow();
  /// Stops following the real clock; only AdvanceFrame moves it on (running faster).
  void Hold();
  void SetPaused(bool paused);
  bool Paused() const { return paused_; }
  /// Moves on by the time of one frame at `frameRate` and stops following the real
  /// clock: after k frames it has moved floor(k x 1000 / frameRate).
  void AdvanceFrame(int32_t frameRate);
  /// Sets the clock to `now` and holds it there: a scenario's frames set its time.
  void HoldAt(uint32_t now) {
    now_ = now;
    stepRate_ = 0;
    held_ = true;
  }
  /// The real clock it follows (the system's, or whatever was installed before it):
  /// what the display's refreshes are measured against.
  uint32_t Real() const { return real(); }

 private:
  bool following() const { return !paused_ && !held_; }
  uint32_t real() const { return prevSource_(prevContext_); }

  TClockSource prevSource_ = nullptr;  // the clock this one follows
  void* prevContext_ = nullptr;
  uint32_t now_ = 0;
  uint32_t lastReal_ = 0;
  bool paused_ = false;
  bool held_ = false;
  int32_t stepRate_ = 0;
  uint64_t steps_ = 0;
  uint32_t stepBase_ = 0;
};

/// A clock that only moves when told to. Installs itself for its lifetime, in the thread
/// that makes it.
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
