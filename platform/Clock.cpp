#include "platform/Clock.h"

#include <ctime>

namespace {

uint32_t systemClock(void*) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

TClockSource g_source = systemClock;
void* g_context = nullptr;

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
