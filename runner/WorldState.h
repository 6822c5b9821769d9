#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "runner/Scenario.h"
#include "sim/model/objAnts.h"

class TWorld;

/// The version of the saved-world format this program writes, and the newest it reads.
constexpr int kWorldStateVersion = 1;
/// The largest saved world read or written.
constexpr size_t kMaxWorldStateBytes = size_t{256} << 20;

/// A saved world that cannot be read (or a world that cannot be saved): names the file and
/// what is wrong, with control characters escaped.
class TWorldStateError : public std::runtime_error {
 public:
  TWorldStateError(const std::string& file, const std::string& what)
      : std::runtime_error(EscapeControls(file + ": " + what)) {}
};

/// Where a scenario stands in a saved world: the clock it started from, its frame rate,
/// the frames run and the frames it has, what its releases copy (the speed command
/// changes it) and the commands still to come (of frame `frame` on; frames count from
/// the scenario's start).
struct TScenarioPosition {
  uint32_t clockStart = 0;
  int32_t frameRate = 60;
  int64_t frame = 0;
  int64_t frames = 0;
  TAntParams params;
  std::vector<TScenarioCommand> commands;
  /// The scenario's own file, the hash of its text and its panel, for the run's table.
  std::string file;
  uint64_t contentHash = 0;
  TPanelValues panel;
  /// The clock after k frames of the scenario, as TScenario::ClockAfter.
  uint32_t ClockAfter(int64_t k) const {
    return clockStart + static_cast<uint32_t>(static_cast<uint64_t>(k) * 1000u /
                                              static_cast<uint64_t>(frameRate));
  }
};

/// What a saved world holds besides the world itself: the clock reading it was saved at,
/// the scenario's position when one played it, and the panel as it stood.
struct TSavedMoment {
  uint32_t clock = 0;
  std::optional<TScenarioPosition> position;
  std::optional<TPanelValues> panel;
  /// A moment of a world without a scenario or a panel.
  static TSavedMoment At(uint32_t clock) {
    TSavedMoment m;
    m.clock = clock;
    return m;
  }
};

/// The world as the text of a saved world: everything its next frame depends on, and the
/// moment. Throws TWorldStateError (naming `file`) for a world that cannot be saved.
std::string WorldStateText(const TWorld& world, const TSavedMoment& moment,
                           const std::string& file);

/// Reads a saved world into `world`, which it replaces whole; `world` is untouched when
/// the text is refused. Throws TWorldStateError naming `file` and what is wrong.
TSavedMoment ReadWorldState(const std::string& text, const std::string& file, TWorld& world);
/// ReadWorldState of the file at `path`.
TSavedMoment LoadWorldState(const std::string& path, TWorld& world);
/// Writes WorldStateText to `path`, replacing it whole or leaving it as it was.
void SaveWorldState(const std::string& path, const TWorld& world, const TSavedMoment& moment);
