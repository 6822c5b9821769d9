// Fuzzes the world with command sequences: the input's bytes make every choice.

#include <cstddef>
#include <cstdint>

#include "fuzz/CommandDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TManualClock clock(5000);
  {
    TWorld world;
    size_t at = 0;
    TCommandDriver driver(world, clock, TCommandDriver::FromBytes(data, size, at),
                          TCommandDriver::kFuzzObjects);
    for (size_t n = 0; at < size && n < TCommandDriver::kFuzzCommands; ++n) driver.RunOne();
  }
  return 0;
}
