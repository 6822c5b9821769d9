// Fuzzes the shared integer parser: whatever it accepts must read back the same when
// written out again in decimal.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/IntParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int32_t value = 0;
  if (TryStrToInt(text, value)) {
    int32_t again = 0;
    if (!TryStrToInt(std::to_string(value), again) || again != value)
      throw std::logic_error("no round trip: " + text);
  }
  return 0;
}
