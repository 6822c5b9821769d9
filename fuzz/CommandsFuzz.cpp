// Fuzzes the world with command sequences: the input's bytes make every choice.

#include <cstddef>
#include <cstdint>

#include "fuzz/CommandDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetSimulationGlobals();
  TManualClock clock(5000);
  {
    TWorld world;
    size_t at = 0;
    TCommandDriver driver(world, clock, [&](int lo, int hi) {
      if (at >= size) return lo;
      const uint32_t span = static_cast<uint32_t>(hi - lo) + 1;
      uint32_t v = data[at++];
      if (span > 256 && at < size) v = (v << 8) | data[at++];
      if (span > 65536 && at < size) v = (v << 8) | data[at++];
      return lo + static_cast<int>(v % span);
    });
    while (at < size) driver.RunOne();
  }
  ResetSimulationGlobals();
  return 0;
}
