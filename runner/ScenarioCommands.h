#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class TWorld;
struct TAntParams;
struct TScenarioCommand;

/// What a scenario command takes besides "frame" and "do".
enum class TCommandArgs { caNone, caCount, caValue, caPoint, caSize, caParameters };

/// One command a scenario may give, in one place: the reader takes its name and key from
/// here, the player runs it from here, and the manual lists these names.
struct TCommandInfo {
  const char* name;
  TCommandArgs args;
  const char* key;  ///< what it takes: "count", "value", "to", "size", or "" for nothing
  bool releases;    ///< lets ants out (its count is limited, its clock checked)
  /// Runs it on the world. `params` is what a release copies (the speed command changes
  /// it, as the slider does); `resize`, where there is a window, sizes the box first.
  void (*run)(const TScenarioCommand& c, TWorld& world, TAntParams& params,
              const std::function<void(int32_t, int32_t)>& resize);
};

extern const std::array<TCommandInfo, 13> kScenarioCommands;

/// The command of that name, or null.
const TCommandInfo* ScenarioCommandNamed(const std::string& name);
/// Every command's name, comma-separated, for messages.
std::string ScenarioCommandNames();
