// Fuzzes saving a world between any two commands: the input's bytes make every choice, as
// for CommandsFuzz; where the commands end, the world is saved and read back into a second
// one, both run the same frames and must end the same.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/CommandDriver.h"
#include "runner/WorldState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TManualClock clock(5000);
  {
    TWorld world;
    TCommandDriver::RunInput(world, clock, data, size);
    const uint32_t saved = clock.Now();
    const std::string text = WorldStateText(world, TSavedMoment::At(saved), "fuzz");
    TWorld copy;
    ReadWorldState(text, "fuzz", copy);
    for (TWorld* w : {&world, &copy}) {
      for (uint32_t f = 1; f <= 10; ++f) {
        clock.Set(saved + f * 17);
        w->RunFrameUndrawn(60);
      }
    }
    if (WorldStateText(world, TSavedMoment::At(clock.Now()), "fuzz") !=
        WorldStateText(copy, TSavedMoment::At(clock.Now()), "fuzz"))
      throw std::logic_error("a world read back from its saved text went another way");
  }
  return 0;
}
