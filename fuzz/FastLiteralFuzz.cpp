// Fuzzes the fast world against the literal one: the same commands, from the input's
// bytes, must leave both in the same state after every command.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/CommandDriver.h"

namespace {

/// The fingerprint after each command of the input, in a fast or a literal world.
std::vector<uint64_t> fingerprints(const uint8_t* data, size_t size, bool literal) {
  TManualClock clock(5000);
  std::vector<uint64_t> prints;
  {
    TWorld world;
    world.SetLiteral(literal);
    size_t at = 0;
    TCommandDriver driver(world, clock, TCommandDriver::FromBytes(data, size, at),
                          TCommandDriver::kFuzzObjects);
    for (size_t n = 0; at < size && n < TCommandDriver::kFuzzCommands; ++n) {
      driver.RunOne();
      prints.push_back(driver.Fingerprint());
    }
  }
  return prints;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint64_t> fast = fingerprints(data, size, false);
  const std::vector<uint64_t> literal = fingerprints(data, size, true);
  for (size_t i = 0; i < fast.size() || i < literal.size(); ++i) {
    if (i >= fast.size() || i >= literal.size() || fast[i] != literal[i])
      throw std::logic_error("the fast and the literal world differ after command " +
                             std::to_string(i));
  }
  return 0;
}
