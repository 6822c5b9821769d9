#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/Params.h"
#include "sim/model/objSim.h"

/// A text as a message may show it: control characters (an escape sequence that could
/// drive a terminal, a line break) are written as \xNN.
std::string EscapeControls(const std::string& text);

/// Bad input: names the file, the key and what is wrong, with control characters escaped.
class TScenarioError : public std::runtime_error {
 public:
  TScenarioError(const std::string& file, const std::string& key, const std::string& what)
      : std::runtime_error(
            EscapeControls(file + (key.empty() ? "" : ": \"" + key + "\"") + ": " + what)) {}
};

/// The clock a scenario starts from when it names none: replicate 0 of seed 0 in the
/// experiment tool (the low half of SplitMix64's first output from 0, which is odd).
constexpr uint32_t kDefaultClock = 0x7B1DCDAF;

/// The largest scenario file read.
constexpr size_t kMaxScenarioBytes = size_t{64} << 20;

/// One command of a scenario, run when `frame` frames have run.
struct TCommandInfo;

struct TScenarioCommand {
  int64_t frame = 0;
  std::string name;  ///< release_regular, release_searching, eliminate_pheromones, ...
  const TCommandInfo* info = nullptr;  ///< its entry in kScenarioCommands
  std::string count;                   ///< release: the text of the number-of-ants edit
  int32_t value = 0;                   ///< speed: the slider's position
  int32_t x = 0, y = 0;                ///< move_in / move_out: where the drag ends
  int32_t width = 0, height = 0;       ///< resize
  /// set_parameters: each panel field given and its value, as the panel limits it.
  std::vector<std::pair<const TParamInfo*, int32_t>> parameters;
};

/// An experiment as the runner reads it: the drawing area, the starting panel, the
/// clock it starts from, the frame rate, how many frames, and the commands.
struct TScenario {
  std::string file;
  int32_t width = 1200;
  int32_t height = 800;
  std::optional<TDoublePoint> in;
  std::optional<TDoublePoint> out;
  TPanelValues params = TPanelValues::BuiltInDefaults();
  /// The clock at the start. Without one, kDefaultClock: not 0, at which every ant
  /// released at the start would draw from the same seed.
  uint32_t clock = kDefaultClock;
  int32_t frameRate = 60;
  int64_t frames = 0;
  /// The clock after `k` frames: the start plus k frame times, in whole milliseconds.
  uint32_t ClockAfter(int64_t k) const {
    return clock + static_cast<uint32_t>(static_cast<uint64_t>(k) * 1000u /
                                         static_cast<uint64_t>(frameRate));
  }
  std::vector<TScenarioCommand> commands;  ///< in the order they run
  /// The preset file read, if any (an input no output may overwrite).
  std::string presetFile;
  /// FNV-1a (64 bits) of the scenario's text: which version of a file a run used.
  uint64_t contentHash = 0;
  /// One line per value limited as the panel limits it: the key, the value given and the
  /// value used.
  std::vector<std::string> warnings;
};

/// Reads a scenario file; `overrides` are "KEY=VALUE" settings that take precedence
/// over the file (any parameter key, "clock", "frames", "frame_rate"). Throws
/// TScenarioError for unreadable or invalid input.
/// Commands as a scenario writes them, a JSON list (their frames as they are).
std::string ScenarioCommandsJson(const std::vector<TScenarioCommand>& commands);

TScenario LoadScenario(const std::string& path, const std::vector<std::string>& overrides = {});
/// The same from JSON text; `name` stands for the file in messages and paths are
/// resolved against `baseDir`.
TScenario ParseScenario(const std::string& json, const std::string& name,
                        const std::string& baseDir, const std::vector<std::string>& overrides = {});
