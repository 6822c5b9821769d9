#include "settings/Presets.h"

std::string PresetFileName(const std::string& programDir) {
  std::string path = programDir;
  if (path.empty() || path.back() != '/') path += '/';
  return path + "trelvo.ini";
}

std::string ChoosePresetFile(const std::string& programDir, bool programDirWritable,
                             const std::string& configDir) {
  return PresetFileName(programDirWritable ? programDir : configDir);
}

bool IsDefaultPresetName(const std::string& name) {
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return upper == "DEFAULT";
}

TPresetValues ReadPreset(const TIniDocument& ini, const std::string& name) {
  TPresetValues v;
  v.speed = ini.ReadInteger(name, "speed", v.speed);
  v.display = ini.ReadBool(name, "display", v.display);
  v.pheromoneDuration = ini.ReadInteger(name, "pheromone_duration", v.pheromoneDuration);
  v.pheromoneReinforcement =
      ini.ReadInteger(name, "pheromone_reinforcement", v.pheromoneReinforcement);
  v.antDirection = ini.ReadInteger(name, "ant_direction", v.antDirection);
  v.walkBeforePause = ini.ReadInteger(name, "walk_before_pause", v.walkBeforePause);
  v.pheromoneSpacing = ini.ReadInteger(name, "pheromone_spacing", v.pheromoneSpacing);
  v.sensorialRadius = ini.ReadInteger(name, "sensorial_radius", v.sensorialRadius);
  v.searchingRadius = ini.ReadInteger(name, "searching_radius", v.searchingRadius);
  v.followPher = ini.ReadBool(name, "follow_pher", v.followPher);
  v.followRPher = ini.ReadBool(name, "follow_r_pher", v.followRPher);
  v.searcherFollows = ini.ReadBool(name, "searcher_follows", v.searcherFollows);
  v.dropFollow = ini.ReadBool(name, "drop_follow", v.dropFollow);
  v.stochastic = ini.ReadBool(name, "stochastic", v.stochastic);
  v.onlyStopped = ini.ReadBool(name, "onlystopped", v.onlyStopped);
  return v;
}

void WritePreset(TIniDocument& ini, const std::string& name, const TPanelValues& v) {
  ini.WriteInteger(name, "speed", v.speed);
  ini.WriteBool(name, "display", v.display);
  ini.WriteInteger(name, "pheromone_duration", v.pheromoneDuration);
  ini.WriteInteger(name, "pheromone_reinforcement", v.pheromoneReinforcement);
  ini.WriteInteger(name, "ant_direction", v.antDirection);
  ini.WriteInteger(name, "walk_before_pause", v.walkBeforePause);
  ini.WriteInteger(name, "pheromone_spacing", v.pheromoneSpacing);
  ini.WriteInteger(name, "sensorial_radius", v.sensorialRadius);
  ini.WriteInteger(name, "searching_radius", v.searchingRadius);
  ini.WriteBool(name, "follow_pher", v.followPher);
  ini.WriteBool(name, "follow_r_pher", v.followRPher);
  ini.WriteBool(name, "searcher_follows", v.searcherFollows);
  ini.WriteBool(name, "drop_follow", v.dropFollow);
  ini.WriteBool(name, "stochastic", v.stochastic);
  ini.WriteBool(name, "onlystopped", v.onlyStopped);
}
