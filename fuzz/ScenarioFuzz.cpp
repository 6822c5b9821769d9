// Fuzzes the scenario reader as trelvo-run reads its input: the lines before a line
// "---" are --set overrides (KEY=VALUE), the rest is the scenario's JSON. Anything may be
// refused, with a TScenarioError; nothing may crash, hang or read past the limits. A
// scenario that reads and is small is also played, commands and all.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "runner/Runner.h"
#include "runner/Scenario.h"
#include "runner/ScenarioCommands.h"
#include "world/World.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> overrides;
  std::string text = input;
  const size_t split = input.find("\n---\n");
  if (split != std::string::npos) {
    text = input.substr(split + 5);
    size_t from = 0;
    while (from < split) {
      const size_t end = std::min(input.find('\n', from), split);
      overrides.push_back(input.substr(from, end - from));
      from = end + 1;
    }
  }
  TScenario scenario;
  try {
    scenario = ParseScenario(text, "fuzz.json", "/nonexistent", overrides);
  } catch (const TScenarioError&) {
    return 0;
  }
  int64_t ants = 0;
  for (const TScenarioCommand& c : scenario.commands) {
    if (c.info->releases) ants += TWorld::AntsToRelease(c.count);
  }
  if (scenario.frames > 120 || ants > 200 || scenario.width > 2000 || scenario.height > 2000)
    return 0;  // read, but too large to play in a fuzzer's time
  const TRunResult result = RunScenario(scenario, {});
  if (result.records.size() > static_cast<size_t>(2 * ants))
    throw std::logic_error("more records than ants could make");
  return 0;
}
