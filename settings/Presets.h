#pragma once

#include <cstdint>
#include <string>

#include "platform/IniFile.h"
#include "settings/PanelValues.h"

/// A preset as the file holds it, before the panel limits it: integers as read, with
/// the reading defaults for what is missing or unreadable.
struct TPresetValues {
  int32_t speed = 50;
  bool display = true;
  int32_t pheromoneDuration = 20;
  int32_t pheromoneReinforcement = 20;
  int32_t antDirection = 80;
  int32_t walkBeforePause = 45;
  int32_t pheromoneSpacing = 20;
  int32_t sensorialRadius = 45;
  int32_t searchingRadius = 90;
  bool followPher = true;
  bool followRPher = true;
  bool searcherFollows = true;
  bool dropFollow = true;  // read as true when missing, unlike the built-in preset
  bool stochastic = true;
  bool onlyStopped = true;  // likewise
};

/// The preset file's name in the program's folder (given with or without a trailing
/// separator).
std::string PresetFileName(const std::string& programDir);
/// Where presets live: beside the program when its folder can be written (a portable
/// program, as always), else in the user's configuration folder (an installed program).
std::string ChoosePresetFile(const std::string& programDir, bool programDirWritable,
                             const std::string& configDir);

/// "Default" in any letter case: the built-in preset, never read from or saved to the file.
bool IsDefaultPresetName(const std::string& name);

/// Reads the section of that name from a file read once; a missing file or section gives
/// every reading default.
TPresetValues ReadPreset(const TIniDocument& ini, const std::string& name);
/// Writes the fifteen keys in file order into the document; the caller saves it, so a
/// preset is written whole in one replacement of the file, or not at all.
void WritePreset(TIniDocument& ini, const std::string& name, const TPanelValues& v);
