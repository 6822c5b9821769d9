/*
 * Picks the preset file's path and carries preset values between an ini section and the panel's
 * fields, looping over kParams for keys and order.
 */
#include "settings/Presets.h"

std::string PresetFileName(const std::string& programDir) {
  std::string path = programDir;
  // An empty folder becomes "/", giving "/trelvo.ini".
  if (path.empty() || path.back() != '/') path += '/';
  return path + "trelvo.ini";
}

std::string ChoosePresetFile(const std::string& programDir, const std::string& configDir,
                             const std::function<bool(const std::string&)>& exists) {
  std::string beside = PresetFileName(programDir);
  // Cutting the name off again leaves the folder with its slash, however programDir was given.
  const std::string dir = beside.substr(0, beside.size() - std::string("trelvo.ini").size());
  if (exists(dir + "CMakeCache.txt") || exists(beside)) return beside;
  return PresetFileName(configDir);
}

bool IsDefaultPresetName(const std::string& name) {
  std::string upper = name;
  // Only ASCII a to z change, whatever the locale.
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return upper == "DEFAULT";
}

// Replaces the built-in values that the base constructor has just set.
TPresetValues::TPresetValues() {
  for (const TParamInfo& p : kParams) p.Set(*this, p.readDefault);
}

TPresetValues ReadPreset(const TIniDocument& ini, const std::string& name) {
  TPresetValues v;
  // Until p is set, v holds its reading default, which Get passes as the fallback.
  for (const TParamInfo& p : kParams) {
    if (p.IsCheck()) {
      p.Set(v, ini.ReadBool(name, p.key, p.Get(v) != 0) ? 1 : 0);
    } else {
      p.Set(v, ini.ReadInteger(name, p.key, p.Get(v)));
    }
  }
  return v;
}

void WritePreset(TIniDocument& ini, const std::string& name, const TPanelValues& v) {
  for (const TParamInfo& p : kParams) {
    if (p.IsCheck()) {
      ini.WriteBool(name, p.key, p.Get(v) != 0);
    } else {
      ini.WriteInteger(name, p.key, p.Get(v));
    }
  }
}
