#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/IniFile.h"
#include "settings/Params.h"

/// A preset as the file holds it, before the panel limits it: integers as read, with
/// the reading defaults (kParams) for what is missing or unreadable.
struct TPresetValues : TPanelValues {
  TPresetValues();
};

/// The preset file's name in the program's folder (given with or without a trailing
/// separator).
std::string PresetFileName(const std::string& programDir);
/// Where presets live: beside the program when it runs from its build tree (a
/// CMakeCache.txt beside it) or a trelvo.ini already lies beside it (portable use), else
/// in the user's configuration folder ($XDG_CONFIG_HOME/Trelvo). `exists` answers whether
/// a path exists; a file found beside the program is used where it is, never moved.
std::string ChoosePresetFile(const std::string& programDir, const std::string& configDir,
                             const std::function<bool(const std::string&)>& exists);

/// "Default" in any letter case: the built-in preset, never read from or saved to the file.
bool IsDefaultPresetName(const std::string& name);

/// Reads the section of that name from a file read once; a missing file or section gives
/// every reading default.
TPresetValues ReadPreset(const TIniDocument& ini, const std::string& name);
/// Writes the fifteen keys in file order into the document; the caller saves it, so a
/// preset is written whole in one replacement of the file, or not at all.
void WritePreset(TIniDocument& ini, const std::string& name, const TPanelValues& v);
