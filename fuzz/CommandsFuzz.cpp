// Fuzzes the world with command sequences: the input's bytes make every choice.

#include <cstddef>
#include <cstdint>

#include "fuzz/CommandDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TManualClock clock(5000);
  {
    TWorld world;
    TCommandDriver::RunInput(world, clock, data, size);
  }
  return 0;
}
