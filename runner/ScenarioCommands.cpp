/*
 * Ties each command name of a scenario to the kind and key of its argument and to the function
 * that carries it out. The reader looks a name up here to learn what to read; the functions then
 * act on the world and, for some commands, on the parameters that later releases copy. They share
 * one signature so that they fit one table, and leave unused arguments unnamed.
 */
#include "runner/ScenarioCommands.h"

#include "runner/Scenario.h"
#include "settings/Params.h"
#include "world/World.h"

namespace {

using TResize = std::function<void(int32_t, int32_t)>;

void releaseRegular(const TScenarioCommand& c, TWorld& w, TAntParams& p, const TResize&) {
  // Hands over the parameters as they stand now, with the changes earlier commands made to them.
  w.ReleaseFromText(c.count, asRegular, p);
}
void releaseSearching(const TScenarioCommand& c, TWorld& w, TAntParams& p, const TResize&) {
  w.ReleaseFromText(c.count, asSearching, p);
}
void eliminatePheromones(const TScenarioCommand&, TWorld& w, TAntParams&, const TResize&) {
  w.EliminatePher();
}
void eliminateAnts(const TScenarioCommand&, TWorld& w, TAntParams&, const TResize&) {
  w.EliminateAnts();
}
void clearAll(const TScenarioCommand&, TWorld& w, TAntParams&, const TResize&) {
  w.ClearAll();
}
void resetCounters(const TScenarioCommand&, TWorld& w, TAntParams&, const TResize&) {
  w.ResetCounters();
}
void resetTimer(const TScenarioCommand&, TWorld& w, TAntParams&, const TResize&) {
  w.ResetTimer();
}
void stopTimer(const TScenarioCommand&, TWorld& w, TAntParams&, const TResize&) {
  w.StopTimer();
}
void speed(const TScenarioCommand& c, TWorld& w, TAntParams& p, const TResize&) {
  p.FSpeed = c.value;  // the slider: later releases take it too
  // Both steps are needed: the line above changes what ants still to be released will copy, this
  // one tells the world.
  w.SetSpeed(c.value);
}
void moveIn(const TScenarioCommand& c, TWorld& w, TAntParams&, const TResize&) {
  w.MoveIn(c.x, c.y);
}
void moveOut(const TScenarioCommand& c, TWorld& w, TAntParams&, const TResize&) {
  w.MoveOut(c.x, c.y);
}
void resize(const TScenarioCommand& c, TWorld& w, TAntParams&, const TResize& window) {
  // The window hears of the size before the world takes it. The callback may be empty, and calling
  // an empty std::function would throw.
  if (window) window(c.width, c.height);
  w.ResizeArea(c.width, c.height);
}

void setParameters(const TScenarioCommand& c, TWorld& w, TAntParams& p, const TResize&) {
  // What later releases copy, as the panel's fields give it; "display" is the box's switch.
  for (const auto& [info, value] : c.parameters) {
    // An entry without such a field has a null member pointer, so it is skipped. A "speed" given
    // here does not call SetSpeed, unlike the speed command.
    if (info->antNumber) p.*(info->antNumber) = value;
    if (info->antFlag) p.*(info->antFlag) = value != 0;
    // Compares addresses, which works because the command holds pointers to the parameter entries
    // themselves.
    if (info == &Param("display")) w.SetShowIndicators(value != 0);
  }
}

}  // namespace

// Each row gives the name, argument kind, key, whether it releases ants, and the function. The
// size must match the rows, or the lookups below would walk over blank entries.
const std::array<TCommandInfo, 13> kScenarioCommands = {{
    {"release_regular", TCommandArgs::caCount, "count", true, releaseRegular},
    {"release_searching", TCommandArgs::caCount, "count", true, releaseSearching},
    {"eliminate_pheromones", TCommandArgs::caNone, "", false, eliminatePheromones},
    {"eliminate_ants", TCommandArgs::caNone, "", false, eliminateAnts},
    {"clear_all", TCommandArgs::caNone, "", false, clearAll},
    {"reset_counters", TCommandArgs::caNone, "", false, resetCounters},
    {"reset_timer", TCommandArgs::caNone, "", false, resetTimer},
    {"stop_timer", TCommandArgs::caNone, "", false, stopTimer},
    {"speed", TCommandArgs::caValue, "value", false, speed},
    {"move_in", TCommandArgs::caPoint, "to", false, moveIn},
    {"move_out", TCommandArgs::caPoint, "to", false, moveOut},
    {"resize", TCommandArgs::caSize, "size", false, resize},
    {"set_parameters", TCommandArgs::caParameters, "parameters", false, setParameters},
}};

// The match is exact, including case. The result points into the table, so commands can keep it;
// an unknown name gives null.
const TCommandInfo* ScenarioCommandNamed(const std::string& name) {
  for (const TCommandInfo& c : kScenarioCommands)
    if (name == c.name) return &c;
  return nullptr;
}

std::string ScenarioCommandNames() {
  std::string names;
  for (const TCommandInfo& c : kScenarioCommands)
    names += (names.empty() ? "" : ", ") + std::string(c.name);
  return names;
}
