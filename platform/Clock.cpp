/*
 * Supplies the millisecond tick behind GetTickCount from a source and context held per thread, the
 * monotonic system clock by default. TManualClock and TSimClock install themselves on construction
 * and must be destroyed on the same thread. The first then goes back to the system clock, the
 * second to the source it found, so nested clocks must end in reverse order.
 */
#include "platform/Clock.h"

#include <ctime>

namespace {

uint32_t systemClock(void*) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so the tick wraps to 0 after 4294967296 ms, about 49.7 days.
  return static_cast<uint32_t>(ms);
}

// Per thread, so that worlds run in different threads each on their own clock.
thread_local TClockSource g_source = systemClock;
thread_local void* g_context = nullptr;

uint32_t manualClock(void* context) {
  return static_cast<TManualClock*>(context)->Now();
}

}  // namespace

uint32_t GetTickCount() {
  return g_source(g_context);
}

void SetClockSource(TClockSource source, void* context) {
  g_source = source ? source : systemClock;
  g_context = source ? context : nullptr;
}

TManualClock::TManualClock(uint32_t start) : now_(start) {
  SetClockSource(manualClock, this);
}

TManualClock::~TManualClock() {
  SetClockSource(nullptr, nullptr);
}

uint32_t SystemTickCount() {
  return systemClock(nullptr);
}

TClockSource CurrentClockSource(void** context) {
  *context = g_context;
  return g_source;
}

namespace {
uint32_t simClock(void* context) {
  return static_cast<TSimClock*>(context)->Now();
}
}  // namespace

TSimClock::TSimClock() {
  prevSource_ = CurrentClockSource(&prevContext_);
  now_ = real();
  lastReal_ = now_;
  SetClockSource(simClock, this);
}

TSimClock::~TSimClock() {
  SetClockSource(prevSource_, prevContext_);
}

void TSimClock::Follow() {
  now_ = Now();
  lastReal_ = real();
  // AdvanceFrame never steps at rate 0, so its next call takes a new base.
  stepRate_ = 0;
  held_ = false;
}

void TSimClock::Hold() {
  now_ = Now();
  stepRate_ = 0;
  held_ = true;
}

void TSimClock::SetPaused(bool paused) {
  now_ = Now();
  lastReal_ = real();
  stepRate_ = 0;
  held_ = false;
  paused_ = paused;
}

void TSimClock::AdvanceFrame(int32_t frameRate) {
  if (frameRate < 1) frameRate = 60;
  if (frameRate != stepRate_) {
    now_ = Now();
    stepRate_ = frameRate;
    steps_ = 0;
    stepBase_ = now_;
  }
  ++steps_;
  // Counting from stepBase_ keeps rounding from building up: at 60 frames a second the offsets are
  // 16, 33, 50 and, at step 60, exactly 1000 ms.
  now_ = stepBase_ + static_cast<uint32_t>(steps_ * 1000u / static_cast<uint64_t>(frameRate));
  held_ = true;
}
