// Fuzzes the saved-world reader as trelvo-run --from-state and "Open World..." read their
// input. Anything may be refused, with a TWorldStateError; nothing may crash, hang or
// read past the limits. A world that reads saves to a text that reads back to itself,
// and, when it is small, runs a few frames.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/Clock.h"
#include "runner/WorldState.h"
#include "world/World.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TManualClock clock(1);
  TWorld world;
  TSavedMoment loaded;
  try {
    loaded = ReadWorldState(text, "fuzz.json", world);
  } catch (const TWorldStateError&) {
    return 0;
  }
  const std::string saved = WorldStateText(world, loaded, "fuzz.json");
  TWorld again;
  ReadWorldState(saved, "fuzz.json", again);
  if (WorldStateText(again, loaded, "fuzz.json") != saved)
    throw std::logic_error("a saved world does not read back to itself");
  if (world.Objects().Count() > 300 || world.AreaWidth() > 2000 || world.AreaHeight() > 2000)
    return 0;  // read, but too large to step in a fuzzer's time
  for (int f = 1; f <= 5; ++f) {
    clock.Set(loaded.clock + static_cast<uint32_t>(f * 17));
    world.RunFrameUndrawn(60);
  }
  return 0;
}
